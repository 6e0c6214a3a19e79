#pragma once

#include "Orvanta/app/ApplicationPresenting.hpp"
#include "Orvanta/app/MenuItem.hpp"
#include "Orvanta/app/RuntimeComposition.hpp"
#include "Orvanta/app/ShellPresenting.hpp"
#include "Orvanta/app/StatusMenuModel.hpp"
#include "Orvanta/app/WindowChoice.hpp"
#include "OrvantaKit/usage/UsageConsentStore.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"
#include "OrvantaKit/usage/UsageUploader.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// The application behind the status menu: it owns the composed pipeline, tells the menu
// hosts what to show, and runs every menu command, the describe and question commands,
// the window choice and the usage consent. The main window, the tray, the pop-up, the
// hot keys and the D-Bus interface all call these same operations. Main thread only.
class ApplicationController : public std::enable_shared_from_this<ApplicationController> {
  public:
    struct Dependencies {
        std::shared_ptr<ShellPresenting> shell;
        // The composition's settings, main thread, permission presenter, clock and
        // component factory; the controller fills in the presenter and usage metrics.
        RuntimeComposition::Dependencies composition;
        // The machine's figures for the usage events and the diagnostics report; required.
        std::function<UsageSystemInfo()> systemInfo;
        std::shared_ptr<UsageMetrics> usageMetrics;        // default: the standard folder
        std::shared_ptr<UsageConsentStoring> consentStore; // default: in the settings
        // Makes the upload attempt's transport; required.
        UsageUploader::TransportFactory transportFactory;
        // The voice submenu's entries; default: the composition's voices for the user's
        // locale.
        std::function<std::vector<SpeechVoiceMenuOption>()> voiceMenuOptions;
        // Whether capture needs a permission the user can grant (not on X11).
        bool captureNeedsPermission = false;
    };

    // Records the session's start and builds the pipeline; nothing runs yet.
    static std::shared_ptr<ApplicationController> create(Dependencies dependencies);
    ~ApplicationController();

    // The start-up sequence once the menu hosts exist: status, provisioning, restoring
    // the saved window, the consent question, one upload attempt.
    void launch();
    // Stops watching and records the session's end; safe to call more than once.
    void finish();

    // The menu as it should look now.
    StatusMenuState menuState() const;
    MenuItem menu() const { return StatusMenuModel::build(menuState()); }
    StatusPresentation statusPresentation() const;
    // A menu host is about to show the menu or one of its submenus (by name).
    void menuWillOpen(const std::string& menuName);
    // Hands the stored settings to the pipeline again, so a settings file edited by hand
    // while Orvanta runs takes effect (done whenever the menu opens).
    void applyStoredSettings();
    // Runs the command of a chosen item.
    void perform(const MenuItem& item);

    // Commands, also reachable from the hot keys and D-Bus.
    void describeNow();
    void askAboutCurrentFrame(const std::optional<std::string>& question = std::nullopt);
    void stopWatching();
    void toggle(const std::string& toggleAction);
    void toggleUsageSharing();
    void toggleDebugLog();
    void selectVerbosity(const MenuItem& item);
    void selectSpeechVoice(const MenuItem& item);
    void selectSpeechOutputDevice(const MenuItem& item);
    void selectSpeechRate(const MenuItem& item);
    void selectSpeechVolume(const MenuItem& item);
    // The speech rate multiplier in use; absent in stub mode (no real speech output).
    std::optional<float> speechRate() const;
    // Applies, persists and shows in the menu a new rate multiplier (menu and rate keys).
    void setSpeechRate(float rateMultiplier);
    void showUsageSummary();
    void copyDiagnosticsReport();
    void quit();

    // Window choice (ApplicationControllerWindows.cpp).
    void refreshTargetsMenu();
    void selectTarget(const MenuItem& item);
    // Lists the windows and watches the first whose menu title contains `text`
    // (ignoring case); `done` gets whether one did. Main thread.
    void chooseWindowTitled(const std::string& text, std::function<void(bool)> done);
    // Where the desktop picks the window: the remembered window when its title contains
    // `text`, else the desktop's dialog. `done` gets what to tell the caller.
    void chooseWindowThroughDesktop(const std::string& text,
                                    std::function<void(const std::string&)> done);

    void promptForUsageConsentIfNeeded();
    void scheduleUsageUpload();

    RuntimeComposition& composition() { return *composition_; }
    const std::shared_ptr<ShellPresenting>& shell() const { return dependencies_.shell; }
    const WindowChoice& windowChoice() const { return windowChoice_; }

    struct Passkey {};
    ApplicationController(Passkey, Dependencies dependencies);

  private:
    class CompositionPresenter;

    void compose();
    void refreshMenuState();
    void showListingFailure(std::uint64_t request, const std::string& message,
                            bool permissionFlowTookOver);
    void applySpeechSettings();
    void reopen(const char* submenu, const MenuItem& item);
    // The screen reader says the toggled item's new state: "<title> on" or "<title> off".
    void announceToggled(const std::string& action);
    void speak(const std::string& text, SpeechQueueing queueing);
    bool isRealSpeech() const;
    // Runs work on the main thread if the controller still exists then; callable from
    // background work, which must not touch the controller directly.
    MainHop<ApplicationController> mainHop();
    void onMain(std::function<void(ApplicationController&)> work) { mainHop()(std::move(work)); }

    Dependencies dependencies_;
    std::shared_ptr<SettingsStore> settings_;
    std::shared_ptr<RuntimeComposition> composition_;
    std::shared_ptr<UsageUploader> uploader_;
    WindowChoice windowChoice_;
    Instant sessionStartedAt_ = 0;
    bool finished_ = false;
};

} // namespace orvanta::app
