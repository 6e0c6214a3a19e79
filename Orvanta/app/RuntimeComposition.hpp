#pragma once

#include "Orvanta/app/ApplicationPresenting.hpp"
#include "Orvanta/app/MainThread.hpp"
#include "Orvanta/app/MeetingAudioWatch.hpp"
#include "Orvanta/app/RuntimeComponents.hpp"
#include "Orvanta/app/TickTimer.hpp"
#include "Orvanta/app/TranscriptModel.hpp"
#include "Orvanta/permissions/PermissionDialogSentinel.hpp"
#include "Orvanta/permissions/ScreenRecordingPermissionCoordinator.hpp"
#include "OrvantaKit/capture/WindowSelectionStore.hpp"
#include "OrvantaKit/core/ThreadPool.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"
#include "OrvantaKit/speech/SpeechOutputDeviceStore.hpp"
#include "OrvantaKit/speech/SpeechSettingsStore.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace orvanta::app {

struct FlagSetting;
struct VerbositySetting;

// Builds every runtime service of the application and connects them: the watch
// coordinator with its settings, the tick timer, the transcript, the screen-capture
// permission flow and the permission-dialog sentinel, model provisioning with the
// ready sentence, and starting or restoring the watched window. The tray application
// and the headless commands both run on it; it knows nothing of widgets.
//
// Used on the main thread (see MainThread). Blocking work (starting a capture,
// describing, provisioning, the permission probe) runs on its own background threads,
// which hop back to the main thread with their results.
class RuntimeComposition : public std::enable_shared_from_this<RuntimeComposition> {
  public:
    enum class ReadySpeech { whenModelsReady, never };
    // Whether the model provisioning's announcements are spoken or only written.
    enum class ProvisioningSpeech { spoken, transcriptOnly };
    enum class Confirmation { describeSelection, none };

    static constexpr const char* readySentence =
        "Orvanta is ready. Press Super Alt D to describe the shared window. Press Super Alt H "
        "to hear all shortcuts.";
    static constexpr const char* warmingUpEntry = "Warming up description models…";
    static constexpr const char* captureUnavailableMessage = "Capture unavailable";

    // Settings given for one run only; they win over the stored ones and are not saved.
    struct Overrides {
        std::optional<VerbosityLevel> verbosity;
        std::optional<bool> autoDescribeOnChange;
        std::optional<bool> useOCRGrounding;
        // This run's value of an on/off setting, when it has one.
        std::optional<bool> flag(const FlagSetting& setting) const;
    };

    using ComponentFactory = std::function<RuntimeComponents(const std::shared_ptr<SettingsStore>&,
                                                             const SpeechOutputDeviceSelection&)>;

    struct Dependencies {
        std::shared_ptr<SettingsStore> settings;
        std::shared_ptr<MainThread> mainThread;
        std::shared_ptr<ApplicationPresenting> presenter;
        std::shared_ptr<permissions::ScreenRecordingPermissionPresenting> permissionPresenter;
        std::shared_ptr<UsageMetricsRecording> usageMetrics; // default: records nothing
        // The platform's services (makeRuntimeComponents) or fakes; required.
        ComponentFactory makeComponents;
        // The voices offered for the first launch's voice choice (real run only); required.
        std::function<std::vector<SpeechVoiceDescriptor>()> availableVoices;
        // The coordinator keeps the one source it is built with; default: the watched
        // window's own audio where the sound server taps it, else never speaking.
        std::shared_ptr<SpeechActivitySource> activitySource;
        std::optional<std::filesystem::path> transcriptDirectory; // default: documents folder
        ClockFunction clock = systemNow;
        // Whether capture is allowed without asking (the session's own answer); required.
        std::function<bool()> screenRecordingPreflight;
        // Default: the preflight, then a listing of the frame source within 5 s.
        std::optional<ScreenRecordingProbe> probe;
        // Waiting in the permission flow's poll loop (tests make it instant).
        std::function<void(double seconds, std::stop_token stop)> permissionSleep;
        WatchCoordinator::LogFunction debugLog; // the process's debug log; required
        ReadySpeech readySpeech = ReadySpeech::whenModelsReady;
        ProvisioningSpeech provisioningSpeech = ProvisioningSpeech::spoken;
        // How long a confirmation waits for the first picture of a new capture.
        double firstFrameTimeoutSeconds = 3;
        Overrides overrides;
    };

    static std::shared_ptr<RuntimeComposition> create(Dependencies dependencies);
    ~RuntimeComposition();
    RuntimeComposition(const RuntimeComposition&) = delete;
    RuntimeComposition& operator=(const RuntimeComposition&) = delete;

    // The start-up work after the shell has built its menu: model provisioning, the
    // ready sentence of a stub run, restoring the saved window.
    void launch();

    // Starts watching `target`, then (when asked) describes it as confirmation. A failed
    // start hands over to the permission flow. `started` is told on the main thread
    // whether the capture began, before any confirmation.
    void startWatching(const CaptureTarget& target, Confirmation confirmation,
                       std::function<void(bool started)> started = {});
    void restoreSavedWindowSelection();
    // Routes an error message of the coordinator: "Capture unavailable" first goes to
    // the permission flow and is written only when the flow does not take over; any
    // other message is written to the transcript.
    void handleErrorMessage(const std::string& message);
    // `done` runs on the main thread once provisioning has finished, whatever its
    // outcome, or at once when there is nothing to provision.
    void scheduleModelProvisioningIfNeeded(std::function<void()> done = {});
    // Runs blocking work on the composition's background threads.
    void runInBackground(std::function<void()> work);

    // Settings as this run uses them (overrides first, then the stored ones).
    VerbosityLevel verbosity() const;
    bool flag(const FlagSetting& setting) const;
    // Hands every setting the coordinator and the speech output use to them, as this run
    // uses it; again whenever the stored ones may have been edited by hand.
    void applySettings();
    // Hands a setting's new value to what uses it (nothing for a flag read where needed).
    void apply(const FlagSetting& setting, bool value);
    void apply(const VerbositySetting& setting, VerbosityLevel value);

    const std::shared_ptr<SettingsStore>& settings() const { return settings_; }
    const std::shared_ptr<MainThread>& mainThread() const { return mainThread_; }
    const RuntimeComponents& components() const { return components_; }
    std::shared_ptr<SpeechOutputting> speechOutput() const { return components_.speechOutput(); }
    const std::shared_ptr<WatchCoordinator>& coordinator() const { return coordinator_; }
    TranscriptModel& transcript() { return *transcript_; }
    permissions::ScreenRecordingPermissionCoordinator& permissionCoordinator() {
        return *permissionCoordinator_;
    }
    permissions::PermissionDialogSentinel& sentinel() { return *sentinel_; }
    WindowSelectionStore& windowSelectionStore() { return windowSelectionStore_; }
    const SpeechSettingsStore& speechSettingsStore() const { return speechSettingsStore_; }
    const SpeechOutputDeviceStore& speechOutputDeviceStore() const {
        return speechOutputDeviceStore_;
    }
    SpeechSettings& speechSettings() { return speechSettings_; }
    SpeechOutputDeviceSelection& speechOutputDeviceSelection() {
        return speechOutputDeviceSelection_;
    }
    bool readySpeechSpokenThisLaunch() const { return readySpeechSpokenThisLaunch_; }
    // Runs right after the ready sentence is queued (once per launch), for what must
    // be heard after it.
    void setAfterReadySentence(std::function<void()> callback) {
        afterReadySentence_ = std::move(callback);
    }
    bool isTickTimerRunning() const { return tickTimer_ && tickTimer_->isRunning(); }

    struct Passkey {};
    RuntimeComposition(Passkey, Dependencies dependencies);

  private:
    void compose();
    void buildCoordinator();
    void buildPermissionFlow();
    void configureCoordinatorCallbacks();
    void configurePermissionCallbacks();
    void updateTimer();
    void waitForFirstFrame();
    // Where the desktop picks the window: says why it fell back to XWayland, what its
    // dialog wants before it opens, and that it was closed without a window.
    void wireDesktopWindowChoice();
    void sayChoiceCancelled();
    void finishProvisioning(const ModelProvisioner::State& state);
    void speakReadySentenceIfDue();

    // Runs work on the main thread if the composition still exists then. Other threads
    // use it without ever holding the composition themselves.
    MainHop<RuntimeComposition> hop();
    void onMain(std::function<void(RuntimeComposition&)> work);

    Dependencies dependencies_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<MainThread> mainThread_;
    std::shared_ptr<ApplicationPresenting> presenter_;
    SpeechSettingsStore speechSettingsStore_;
    SpeechOutputDeviceStore speechOutputDeviceStore_;
    WindowSelectionStore windowSelectionStore_;
    SpeechSettings speechSettings_;
    SpeechOutputDeviceSelection speechOutputDeviceSelection_ =
        SpeechOutputDeviceSelection::systemDefault();
    RuntimeComponents components_;
    std::shared_ptr<WatchCoordinator> coordinator_;
    // After the coordinator, so its look stops before the coordinator goes.
    std::unique_ptr<MeetingAudioWatch> meetingAudio_;
    std::unique_ptr<TranscriptModel> transcript_;
    std::unique_ptr<permissions::ScreenRecordingPermissionCoordinator> permissionCoordinator_;
    std::unique_ptr<permissions::PermissionDialogSentinel> sentinel_;
    std::unique_ptr<TickTimer> tickTimer_;
    bool readySpeechSpokenThisLaunch_ = false;
    std::function<void()> afterReadySentence_;
    // Last, so it is joined first: background work may use everything above.
    std::unique_ptr<ThreadPool> tasks_;
};

} // namespace orvanta::app
