/*
 * Assembles the running application around a watch coordinator and keeps its pieces talking.
 * create() builds the components from the settings, then the coordinator, meeting-audio watch,
 * transcript, permission flow, permission-dialog sentinel and tick timer; launch() then provisions
 * models and restores the saved window. Callbacks from the coordinator, the permission flow and
 * background tasks reach the main thread through MainHop, which drops work once the composition is
 * gone. Work such as starting a capture runs on a small thread pool. The destructor stops the
 * timer, the sentinel and the coordinator before draining that pool.
 */
#include "Orvanta/app/RuntimeComposition.hpp"

#include "Orvanta/app/AppSettings.hpp"
#include "OrvantaKit/capture/DesktopWindowChoice.hpp"
#include "OrvantaKit/core/NoopUsageMetrics.hpp"
#include "OrvantaKit/core/ReadySpeech.hpp"
#include "OrvantaKit/meeting/NullSpeechActivitySource.hpp"

#include <chrono>
#include <thread>

namespace orvanta::app {
namespace {

// Threads of the pool behind runInBackground, shared by starting captures, restoring the saved
// window, the permission check after a capture failure and model provisioning.
constexpr unsigned backgroundThreadCount = 3;
// Used only when no probe is injected.
constexpr double probeTimeoutSeconds = 5;

// Spoken by the meeting-audio watch at most once a run, and only where a program can be chosen
// instead.
constexpr const char* processUnknownSentence =
    "Orvanta cannot tell which application plays the shared window's sound, so descriptions "
    "are not held while people talk. Choose it with Choose Meeting Audio Application in the "
    "Orvanta window's menu.";

} // namespace

// Construction goes through make_shared, and compose runs only afterwards, because hop() needs
// weak_from_this, which is empty while the constructor runs. The Passkey keeps other code from
// skipping create.
std::shared_ptr<RuntimeComposition> RuntimeComposition::create(Dependencies dependencies) {
    auto composition = std::make_shared<RuntimeComposition>(Passkey{}, std::move(dependencies));
    composition->compose();
    return composition;
}

RuntimeComposition::RuntimeComposition(Passkey, Dependencies dependencies)
    : dependencies_(std::move(dependencies)), settings_(dependencies_.settings),
      mainThread_(dependencies_.mainThread), presenter_(dependencies_.presenter),
      speechSettingsStore_(settings_), speechOutputDeviceStore_(settings_),
      windowSelectionStore_(settings_),
      tasks_(std::make_unique<ThreadPool>(backgroundThreadCount)) {
    Dependencies& d = dependencies_;
    // Defaults are filled here so the rest can call the clock and metrics without null checks.
    if (!d.usageMetrics)
        d.usageMetrics = std::make_shared<NoopUsageMetrics>();
    if (!d.clock)
        d.clock = systemNow;
}

RuntimeComposition::~RuntimeComposition() {
    // The tick timer stops first so it schedules no tick on a stopping coordinator.
    if (tickTimer_)
        tickTimer_->stop();
    sentinel_.reset(); // no scan may speak while the rest goes
    if (coordinator_)
        coordinator_->stop();
    // Background tasks capture this, so the pool is drained in the body, before any member is
    // destroyed.
    tasks_.reset(); // waits for background work, which may use everything else
}

void RuntimeComposition::compose() {
    const bool stubRun = appsettings::useStubs.read(*settings_);
    // The stub run passes no voices, so the platform's voice list is never asked for.
    speechSettings_ = speechSettingsStore_.load(stubRun ? std::vector<SpeechVoiceDescriptor>{}
                                                        : dependencies_.availableVoices());
    speechOutputDeviceSelection_ = speechOutputDeviceStore_.load();
    // Everything below uses these components, so they come first.
    components_ = dependencies_.makeComponents(settings_, speechOutputDeviceSelection_);

    buildCoordinator();
    // applySettings dereferences the coordinator, and the meeting watch's callbacks read
    // coordinator_, so both follow buildCoordinator.
    applySettings();
    if (meetingAudio_)
        meetingAudio_->start();
    transcript_ = std::make_unique<TranscriptModel>(
        TranscriptStore(
            dependencies_.transcriptDirectory.value_or(TranscriptStore::defaultRootDirectory())),
        [settings = settings_] { return appsettings::automaticallySaveTranscript.read(*settings); },
        dependencies_.debugLog);
    buildPermissionFlow();
    wireDesktopWindowChoice();

    // Held weakly so the sentinel does not keep the coordinator alive.
    auto describing = [coordinator = std::weak_ptr<WatchCoordinator>(coordinator_)] {
        auto watch = coordinator.lock();
        return watch && watch->state().kind() == WatchCoordinator::State::Kind::describing;
    };
    auto speak = [output = components_.speechOutput()](const std::string& text) {
        output->speak(text, SpeechQueueing::interrupt);
    };
    // Without a window listing, as in the stub run, the sentinel sees no windows and its dialog
    // handler does nothing.
    if (components_.windowListing)
        sentinel_ = std::make_unique<permissions::PermissionDialogSentinel>(
            components_.windowListing, speak, describing);
    else
        sentinel_ = std::make_unique<permissions::PermissionDialogSentinel>(
            [] { return std::vector<WindowListEntry>{}; }, speak,
            [](const permissions::PermissionDialogSentinel::Dialog&) {}, describing);
    sentinel_->start();

    speechSettings_ = SpeechSettings(speechSettings_.voiceIdentifier,
                                     speechSettings_.rateMultiplier, speechSettings_.volume);
    if (auto output = components_.spatialSpeechOutput()) {
        output->setVoiceIdentifier(speechSettings_.voiceIdentifier);
        output->setRateMultiplier(speechSettings_.rateMultiplier);
        output->setVolume(speechSettings_.volume);
    }

    configureCoordinatorCallbacks();
    configurePermissionCallbacks();

    // The timer reads the newest frame's time, or none before the first frame, and asks the
    // coordinator for a tick. It runs only while updateTimer finds a target.
    tickTimer_ = std::make_unique<TickTimer>(
        mainThread_,
        [frameSource = components_.frameSource]() -> std::optional<Instant> {
            if (auto frame = frameSource->latestFrame())
                return frame->timestamp;
            return std::nullopt;
        },
        dependencies_.clock, [coordinator = coordinator_] { coordinator->scheduleTick(); });
}

void RuntimeComposition::buildCoordinator() {
    WatchCoordinator::Services services;
    services.frameSource = components_.frameSource;
    services.changeDetector = components_.changeDetector;
    services.describer = components_.describing();
    services.questionAnswerer = components_.questionAnswering();
    services.speechOutput = components_.speechOutput();
    // An injected activity source wins. The meeting watch is built only without one and where a
    // backend can be connected; otherwise a NullSpeechActivitySource is used.
    services.activitySource = dependencies_.activitySource;
    if (!services.activitySource && components_.meetingAudioBackend) {
        MeetingAudioWatch::Environment meeting;
        // These read coordinator_ when polled, and it is set only at the end of this method; the
        // watch starts later, in compose.
        meeting.watchedTarget = [this] { return coordinator_->currentTarget(); };
        meeting.enabled = [this] { return coordinator_->meetingAwareSpeechEnabled(); };
        meeting.processID = components_.windowProcessID;
        meeting.makeBackend = components_.meetingAudioBackend;
        meeting.chosenProgram = [settings = settings_]() -> std::optional<std::string> {
            auto program = settings->stringValue(appsettings::meetingAudioProgramKey);
            // An empty stored name counts as no choice.
            if (program && program->empty())
                return std::nullopt;
            return program;
        };
        meeting.processOfProgram = components_.processOfProgram;
        // Said only where the program can be chosen instead.
        if (components_.processOfProgram)
            meeting.processUnknown = [output = components_.speechOutput()] {
                output->speak(processUnknownSentence, SpeechQueueing::enqueue);
            };
        meeting.log = dependencies_.debugLog;
        meeting.clock = dependencies_.clock;
        meetingAudio_ = std::make_unique<MeetingAudioWatch>(std::move(meeting));
        services.activitySource = meetingAudio_->source();
    }
    if (!services.activitySource)
        services.activitySource = std::make_shared<NullSpeechActivitySource>();
    services.activityPolicy =
        std::make_shared<SpeechActivityPolicy>(SpeechActivityPolicy::Configuration{});
    services.usageMetrics = dependencies_.usageMetrics;
    // What more the components offer: the logged change score and the slide test's
    // threshold, descriptions cropped to the content or of what a reveal added, the end of
    // speech and of a capture.
    services.changeScoreReporter = components_.changeDetector;
    // The content test reuses the slide detector's threshold on the coordinator's grid.
    services.contentChangeDetector = std::make_shared<PixelDiffChangeDetector>(
        components_.changeDetector->threshold(), WatchCoordinator::contentGridSize);
    services.contentRegionDescriber = components_.contentRegionDescribing();
    services.changeDescriber = components_.changeDescribing();
    services.playbackObserver = components_.playbackObserver();
    services.captureLifecycle = components_.captureLifecycle;

    // The settings follow through their setters (applySettings).
    WatchCoordinator::Configuration configuration;
    configuration.earconCooldown = WatchCoordinator::defaultEarconCooldown;
    configuration.watchdogInterval = WatchCoordinator::defaultWatchdogInterval;

    WatchCoordinator::Environment environment;
    environment.clock = dependencies_.clock;
    environment.screenRecordingPermissionPreflight = dependencies_.screenRecordingPreflight;
    // X11 capture needs no permission: a failure is about the window.
    environment.captureGuidance = WatchCoordinator::CaptureGuidance::chooseWindowAgain;
    environment.debugLog = dependencies_.debugLog;
    environment.recordLog = dependencies_.debugLog;
    coordinator_ = WatchCoordinator::create(services, configuration, environment);
}

void RuntimeComposition::buildPermissionFlow() {
    permissions::ScreenRecordingPermissionCoordinator::Environment environment;
    environment.speechOutput = components_.speechOutput();
    environment.presenter = dependencies_.permissionPresenter;
    // An injected probe replaces the whole default: the five-second timeout, the preflight, and a
    // listing of available targets as the content loader.
    if (dependencies_.probe) {
        environment.probe = *dependencies_.probe;
    } else {
        environment.probe.timeout = probeTimeoutSeconds;
        environment.probe.preflight = dependencies_.screenRecordingPreflight;
        environment.probe.contentLoader = [frameSource = components_.frameSource] {
            frameSource->availableTargets();
        };
    }
    // The flow calls these from its own threads; the presenter is used on the main thread.
    environment.activateApplication = [onMain = hop()] {
        onMain([](RuntimeComposition& c) { c.presenter_->activateApplication(); });
    };
    environment.terminateApplication = [onMain = hop()] {
        onMain([](RuntimeComposition& c) { c.presenter_->terminateApplication(); });
    };
    environment.now = dependencies_.clock;
    environment.sleep = dependencies_.permissionSleep;
    permissionCoordinator_ =
        std::make_unique<permissions::ScreenRecordingPermissionCoordinator>(std::move(environment));
}

MainHop<RuntimeComposition> RuntimeComposition::hop() {
    // The owner is held weakly, so work posted after the composition is gone is dropped.
    return {weak_from_this(), mainThread_};
}

void RuntimeComposition::onMain(std::function<void(RuntimeComposition&)> work) {
    hop()(std::move(work));
}

void RuntimeComposition::runInBackground(std::function<void()> work) {
    tasks_->post(std::move(work));
}

void RuntimeComposition::configureCoordinatorCallbacks() {
    // Each callback copies its arguments into the posted work, because the originals may be gone
    // by the time the main thread runs it.
    coordinator_->setOnStateChange([onMain = hop()](const WatchCoordinator::State& state) {
        onMain([state](RuntimeComposition& c) {
            // updateTimer runs first, so ticks start or stop with the new target before the
            // presenter hears of the state.
            c.updateTimer();
            c.presenter_->watchStateChanged(state);
        });
    });
    coordinator_->setOnTranscriptEntry(
        [onMain = hop()](const SceneDescription& description, Instant date) {
            onMain([description, date](RuntimeComposition& c) {
                c.transcript_->appendDescription(description, date);
            });
        });
    coordinator_->setOnError([onMain = hop()](const std::string& message) {
        onMain([message](RuntimeComposition& c) { c.handleErrorMessage(message); });
    });
}

void RuntimeComposition::configurePermissionCallbacks() {
    permissionCoordinator_->onPollingStateChange = [onMain = hop()](bool isPolling) {
        onMain([isPolling](RuntimeComposition& c) {
            c.presenter_->permissionPollingChanged(isPolling);
        });
    };
    // The message reaches the transcript before the alert is shown, and its speech interrupts
    // whatever was being said.
    permissionCoordinator_->onRestartFailure = [onMain = hop()](const std::string& message) {
        onMain([message](RuntimeComposition& c) {
            c.transcript_->append(message, c.dependencies_.clock());
            c.presenter_->activateApplication();
            c.components_.speechOutput()->speak(message, SpeechQueueing::interrupt);
            c.presenter_->presentRestartFailureAlert(message);
        });
    };
}

void RuntimeComposition::updateTimer() {
    // Ticks run only while a target is watched.
    if (!coordinator_->currentTarget())
        tickTimer_->stop();
    else
        tickTimer_->start();
}

// Compared by address, so only these two setting objects can be overridden. Any other setting gets
// none and falls back to its stored value.
std::optional<bool> RuntimeComposition::Overrides::flag(const FlagSetting& setting) const {
    if (&setting == &appsettings::autoDescribeOnChange)
        return autoDescribeOnChange;
    if (&setting == &appsettings::useOCRGrounding)
        return useOCRGrounding;
    return std::nullopt;
}

// The stored value is read even when overridden, as reading stores a missing default.
VerbosityLevel RuntimeComposition::verbosity() const {
    const VerbosityLevel stored = appsettings::verbosityLevel.read(*settings_);
    return dependencies_.overrides.verbosity.value_or(stored);
}

bool RuntimeComposition::flag(const FlagSetting& setting) const {
    // Read first for the same reason as in verbosity(), even when an override wins.
    const bool stored = setting.read(*settings_);
    return dependencies_.overrides.flag(setting).value_or(stored);
}

void RuntimeComposition::applySettings() {
    apply(appsettings::verbosityLevel, verbosity());
    // Flags without an apply hook have nothing to set on the coordinator or speech and are
    // skipped.
    for (const FlagSetting* setting : appsettings::flags)
        if (setting->apply)
            apply(*setting, flag(*setting));
}

void RuntimeComposition::apply(const FlagSetting& setting, bool value) {
    // A fresh SettingTargets over the coordinator and the current speech output is built on each
    // call.
    if (setting.apply)
        setting.apply(SettingTargets{*coordinator_, *components_.speechOutput()}, value);
}

void RuntimeComposition::apply(const VerbositySetting& setting, VerbosityLevel value) {
    setting.apply(SettingTargets{*coordinator_, *components_.speechOutput()}, value);
}

void RuntimeComposition::launch() {
    // With a provisioner, finishProvisioning speaks the ready sentence once models are ready.
    // Without one, as in the stub run, it is spoken now.
    scheduleModelProvisioningIfNeeded();
    if (!components_.modelProvisioner)
        speakReadySentenceIfDue();
    restoreSavedWindowSelection();
}

void RuntimeComposition::speakReadySentenceIfDue() {
    constexpr bool provisioningNeeded = false; // called once provisioning is over or not needed
    if (dependencies_.readySpeech == ReadySpeech::never ||
        !shouldSpeakReadySpeech(provisioningNeeded, readySpeechSpokenThisLaunch_))
        return;
    readySpeechSpokenThisLaunch_ = true;
    components_.speechOutput()->speak(readySentence, SpeechQueueing::enqueue);
    // Runs only when the sentence was actually queued.
    if (afterReadySentence_)
        afterReadySentence_();
}

void RuntimeComposition::startWatching(const CaptureTarget& target, Confirmation confirmation,
                                       std::function<void(bool started)> started) {
    // Level and grounding are read here, on the calling thread, so the task works from values
    // fixed when watching was asked for.
    const VerbosityLevel level = verbosity();
    const OCRGrounding ocrGrounding =
        flag(appsettings::useOCRGrounding) ? OCRGrounding::on : OCRGrounding::off;
    runInBackground(
        [this, target, confirmation, level, ocrGrounding, started = std::move(started)] {
            // tell is used only inside this task, so it can take started by reference. The posted
            // work takes its own copy, since it runs later on the main thread.
            auto tell = [this, &started](bool outcome) {
                if (started)
                    onMain([started, outcome](RuntimeComposition&) { started(outcome); });
            };
            try {
                // A throw means the coordinator has already reported the failure.
                coordinator_->start(target);
            } catch (const std::exception&) {
                // The coordinator reported it; a dialog the user closed is said instead.
                if (components_.captureProblem &&
                    components_.captureProblem() == DesktopWindowChoice::cancelledSentence)
                    sayChoiceCancelled();
                else
                    permissionCoordinator_->beginFlowIfNeeded();
                tell(false);
                return;
            }
            tell(true);
            // A restored selection starts with Confirmation::none and so skips the first-frame
            // wait and the confirmation.
            if (confirmation == Confirmation::none)
                return;
            waitForFirstFrame();
            try {
                coordinator_->confirmPickedWindow(level, ocrGrounding);
            } catch (const std::exception&) {
                // Spoken and written by the coordinator.
            }
        });
}

// Called from a background task: the speech goes out at once, while the transcript is touched only
// on the main thread.
void RuntimeComposition::sayChoiceCancelled() {
    components_.speechOutput()->speak(DesktopWindowChoice::cancelledSentence,
                                      SpeechQueueing::interrupt);
    onMain([](RuntimeComposition& c) {
        c.transcript_->append(DesktopWindowChoice::cancelledSentence, c.dependencies_.clock());
    });
}

void RuntimeComposition::wireDesktopWindowChoice() {
    // Each sentence is spoken at once and appended to the transcript on the main thread.
    auto say = [hop = hop(), output = components_.speechOutput()](const std::string& sentence) {
        output->speak(sentence, SpeechQueueing::enqueue);
        hop([sentence](RuntimeComposition& c) {
            c.transcript_->append(sentence, c.dependencies_.clock());
        });
    };
    // The fallback reason is said once, while composing. The chooser sentence is said each time
    // the desktop's dialog is about to open.
    if (components_.captureFallbackReason)
        say(*components_.captureFallbackReason);
    if (components_.setChooserOpeningHandler)
        components_.setChooserOpeningHandler(
            [say] { say(DesktopWindowChoice::chooserOpeningSentence); });
}

void RuntimeComposition::waitForFirstFrame() {
    // A capture delivers its first picture a moment after it starts; describing before
    // then would fail for want of a frame.
    const double deadline = monotonicSeconds() + dependencies_.firstFrameTimeoutSeconds;
    // Polls every 50 ms and stops when a frame arrives, the deadline passes or the target is
    // cleared. With a two-second timeout that is at most about 40 checks.
    while (!components_.frameSource->latestFrame() && monotonicSeconds() < deadline &&
           coordinator_->currentTarget())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void RuntimeComposition::restoreSavedWindowSelection() {
    std::optional<WindowSelection> selection = windowSelectionStore_.load();
    if (!selection)
        return;
    runInBackground([this, selection = *selection] {
        std::vector<CaptureTarget> targets;
        try {
            // A listing that throws leaves the stored selection untouched.
            targets = components_.frameSource->availableTargets();
        } catch (const std::exception&) {
            return; // the saved choice stays for the next launch
        }
        std::optional<CaptureTarget> match = WindowSelectionStore::bestMatch(selection, targets);
        if (!match)
            return;
        // The presenter gets the same listing the match came from, and watching starts without
        // confirmation.
        onMain([targets, match = *match](RuntimeComposition& c) {
            c.presenter_->restoredWindowListing(targets);
            c.startWatching(match, Confirmation::none);
        });
    });
}

void RuntimeComposition::handleErrorMessage(const std::string& message) {
    // The time is taken on arrival, so a delayed entry still carries when the error happened.
    const Instant arrivedAt = dependencies_.clock();
    if (message != captureUnavailableMessage) {
        transcript_->append(message, arrivedAt);
        return;
    }
    runInBackground([this, arrivedAt] {
        // When the permission flow begins, no transcript entry is made.
        if (permissionCoordinator_->beginFlowIfNeeded())
            return;
        onMain([arrivedAt](RuntimeComposition& c) {
            c.transcript_->append(captureUnavailableMessage, arrivedAt);
        });
    });
}

void RuntimeComposition::scheduleModelProvisioningIfNeeded(std::function<void()> done) {
    auto provisioner = components_.modelProvisioner;
    // Without a provisioner, done runs at once on the calling thread.
    if (!provisioner) {
        if (done)
            done();
        return;
    }
    runInBackground([this, provisioner, done = std::move(done), onMain = hop()] {
        // Each announcement is written to the transcript and interrupts current speech, on the
        // main thread.
        ModelProvisioner::State state = provisioner->prepare([onMain](const std::string& text) {
            onMain([text](RuntimeComposition& c) {
                c.transcript_->append(text, c.dependencies_.clock());
                c.components_.speechOutput()->speak(text, SpeechQueueing::interrupt);
            });
        });
        // The outcome goes back to the main thread, where finishProvisioning runs before done.
        onMain([state, done](RuntimeComposition& c) {
            c.finishProvisioning(state);
            if (done)
                done();
        });
    });
}

void RuntimeComposition::finishProvisioning(const ModelProvisioner::State& state) {
    if (state.kind != ModelProvisioner::State::Kind::ready)
        return; // the provisioner's announcements already told the user
    // Only a ready state warms the describer and leads to the ready sentence.
    transcript_->append(warmingUpEntry, dependencies_.clock());
    components_.warmUpDescriber();
    speakReadySentenceIfDue();
}

} // namespace orvanta::app
