#include "Orvanta/app/ApplicationController.hpp"

#include "Orvanta/app/SettingToggles.hpp"
#include "Orvanta/hotkeys/HotkeyTable.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/usage/DiagnosticsReport.hpp"

#include <unicode/locid.h>

#include <chrono>
#include <thread>

namespace orvanta::app {

// Hands the composition's news to the controller, which it does not keep alive.
class ApplicationController::CompositionPresenter : public ApplicationPresenting {
  public:
    explicit CompositionPresenter(std::weak_ptr<ApplicationController> controller)
        : controller_(std::move(controller)) {}

    void watchStateChanged(const WatchCoordinator::State&) override {
        if (auto c = controller_.lock()) {
            c->shell()->showStatus(c->statusPresentation());
            c->refreshMenuState();
        }
    }
    void permissionPollingChanged(bool) override {
        if (auto c = controller_.lock())
            c->refreshMenuState();
    }
    void activateApplication() override {
        if (auto c = controller_.lock())
            c->shell()->activateApplication();
    }
    void presentRestartFailureAlert(const std::string& message) override {
        if (auto c = controller_.lock())
            c->shell()->presentRestartFailureAlert(message);
    }
    void terminateApplication() override {
        if (auto c = controller_.lock())
            c->quit();
    }
    void restoredWindowListing(const std::vector<CaptureTarget>& targets) override {
        if (auto c = controller_.lock())
            c->windowChoice_.showTargets(targets);
    }

  private:
    std::weak_ptr<ApplicationController> controller_;
};

std::shared_ptr<ApplicationController> ApplicationController::create(Dependencies dependencies) {
    auto controller = std::make_shared<ApplicationController>(Passkey{}, std::move(dependencies));
    controller->compose();
    return controller;
}

ApplicationController::ApplicationController(Passkey, Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
    auto& d = dependencies_;
    if (!d.composition.settings)
        d.composition.settings = SettingsStore::standard();
    settings_ = d.composition.settings;
    if (!d.usageMetrics)
        d.usageMetrics = std::make_shared<UsageMetrics>(d.systemInfo);
    if (!d.consentStore)
        d.consentStore = std::make_shared<UsageConsentStore>(settings_);
    if (!d.voiceMenuOptions)
        d.voiceMenuOptions = [voices = d.composition.availableVoices] {
            return speechvoices::voiceMenuOptions(icu::Locale::getDefault().getName(), voices());
        };
    uploader_ = std::make_shared<UsageUploader>(d.usageMetrics, d.consentStore, settings_,
                                                d.transportFactory);
}

ApplicationController::~ApplicationController() {
    finish();
    // First, while everything its background work may reach still exists.
    composition_.reset();
}

void ApplicationController::compose() {
    sessionStartedAt_ = dependencies_.composition.clock();
    dependencies_.usageMetrics->recordSessionStart();
    dependencies_.usageMetrics->recordSessionInfo();
    RuntimeComposition::Dependencies composition = dependencies_.composition;
    composition.presenter = std::make_shared<CompositionPresenter>(weak_from_this());
    composition.usageMetrics = dependencies_.usageMetrics;
    composition_ = RuntimeComposition::create(std::move(composition));
}

void ApplicationController::launch() {
    refreshMenuState();
    dependencies_.shell->showStatus(statusPresentation());
    composition_->launch();
    promptForUsageConsentIfNeeded();
    scheduleUsageUpload();
}

void ApplicationController::finish() {
    if (finished_ || !composition_)
        return;
    finished_ = true;
    composition_->coordinator()->stop();
    const Instant end = dependencies_.composition.clock();
    dependencies_.usageMetrics->recordSessionEnd(end - sessionStartedAt_);
}

StatusMenuState ApplicationController::menuState() const {
    StatusMenuState state;
    for (const FlagSetting* setting : toggles::all())
        state.toggles[setting->menu->action] = setting->read(*settings_);
    state.verbosity = appsettings::verbosityLevel.read(*settings_);
    state.usageSharing = dependencies_.consentStore->consent() == UsageConsent::granted;
    state.debugLog = DebugLog::isEnabled(*settings_);
    if (auto target = composition_->coordinator()->currentTarget())
        state.currentTargetID = target->id;
    state.realSpeech = isRealSpeech();
    state.captureNeedsPermission = dependencies_.captureNeedsPermission;
    state.systemDialogVisible = composition_->sentinel().hasVisibleDialog();
    const auto keys = keysInUse();
    auto shortcut = [&keys](hotkeys::HotkeyAction action) {
        auto binding = hotkeys::HotkeyTable::bindingFor(keys, action);
        return binding ? binding->text() : std::string();
    };
    state.describeShortcut = shortcut(hotkeys::HotkeyAction::describe);
    state.askShortcut = shortcut(hotkeys::HotkeyAction::question);
    state.windows = windowChoice_.content();
    state.speechSettings = composition_->speechSettings();
    state.outputDeviceSelection = composition_->speechOutputDeviceSelection();
    if (auto output = composition_->components().spatialSpeechOutput()) {
        state.voices = dependencies_.voiceMenuOptions();
        state.outputDevices = output->availableOutputDevices();
        if (auto current = output->currentOutputDevice())
            state.currentOutputDeviceName = current->name;
    }
    return state;
}

StatusPresentation ApplicationController::statusPresentation() const {
    const auto& coordinator = composition_->coordinator();
    return StatusPresentation::forState(coordinator->state(), coordinator->currentTarget());
}

void ApplicationController::refreshMenuState() {
    dependencies_.shell->menuStateChanged();
}

void ApplicationController::menuWillOpen(const std::string& menuName) {
    if (menuName == "status")
        applyStoredSettings();
    else if (menuName == menu::chooseWindow)
        refreshTargetsMenu();
}

void ApplicationController::applyStoredSettings() {
    composition_->applySettings();
}

void ApplicationController::perform(const MenuItem& item) {
    using Handler = void (ApplicationController::*)(const MenuItem&);
    static const std::map<std::string, Handler> withItem = {
        {menu::selectTarget, &ApplicationController::selectTarget},
        {menu::selectVerbosity, &ApplicationController::selectVerbosity},
        {menu::selectSpeechVoice, &ApplicationController::selectSpeechVoice},
        {menu::selectSpeechOutputDevice, &ApplicationController::selectSpeechOutputDevice},
        {menu::selectSpeechRate, &ApplicationController::selectSpeechRate},
        {menu::selectSpeechVolume, &ApplicationController::selectSpeechVolume},
    };
    if (auto handler = withItem.find(item.action); handler != withItem.end()) {
        (this->*handler->second)(item);
        return;
    }
    const std::string& action = item.action;
    if (action == menu::openScreenRecordingSettings)
        composition_->permissionCoordinator().openAndSurfaceSystemSettings();
    else if (action == menu::revealSystemDialog)
        composition_->sentinel().revealSystemDialog();
    else if (action == menu::stopWatching)
        stopWatching();
    else if (action == menu::describeNow)
        describeNow();
    else if (action == menu::askAboutCurrentFrame)
        askAboutCurrentFrame();
    else if (action == menu::toggleUsageSharing)
        toggleUsageSharing();
    else if (action == menu::downloadDescriptionModels)
        composition_->scheduleModelProvisioningIfNeeded();
    else if (action == menu::showUsageSummary)
        showUsageSummary();
    else if (action == menu::copyDiagnosticsReport)
        copyDiagnosticsReport();
    else if (action == menu::showTranscript)
        dependencies_.shell->showTranscript();
    else if (action == menu::toggleDebugLog)
        toggleDebugLog();
    else if (action == menu::quit)
        quit();
    else if (action != menu::doneAdjustingSpeechSettings)
        toggle(action);
}

std::optional<std::string> ApplicationController::stopWatching() {
    auto target = composition_->coordinator()->currentTarget();
    if (!target) {
        speak(notWatchingSentence, SpeechQueueing::interrupt);
        return notWatchingSentence;
    }
    composition_->coordinator()->stop();
    speak("Stopped watching " + target->appName + ".", SpeechQueueing::interrupt);
    return std::nullopt;
}

void ApplicationController::mainWindowClosed() {
    speak(hotkeys::HotkeyTable::keepsRunningSentence(keysInUse()), SpeechQueueing::interrupt);
}

void ApplicationController::toggle(const std::string& toggleAction) {
    const FlagSetting* setting = toggles::find(toggleAction);
    if (!setting)
        return;
    const bool value = !setting->read(*settings_);
    settings_->setBool(setting->key, value);
    composition_->apply(*setting, value);
    refreshMenuState();
    // One sentence in one voice: Orvanta's own when the setting has one, else the screen
    // reader's.
    if (auto spoken = setting->spokenText(value))
        speak(*spoken, SpeechQueueing::interrupt);
    else
        dependencies_.shell->announce(setting->announcement(value));
}

void ApplicationController::announceToggled(const std::string& action) {
    const MenuItem tree = menu();
    if (const MenuItem* item = tree.find(action))
        dependencies_.shell->announce(item->title + (item->checked ? " on" : " off"));
}

void ApplicationController::toggleUsageSharing() {
    const bool granted = dependencies_.consentStore->consent() == UsageConsent::granted;
    dependencies_.consentStore->setConsent(granted ? UsageConsent::declined
                                                   : UsageConsent::granted);
    refreshMenuState();
    announceToggled(menu::toggleUsageSharing);
    scheduleUsageUpload();
}

void ApplicationController::toggleDebugLog() {
    const bool enabled = !DebugLog::isEnabled(*settings_);
    settings_->setBool(DebugLog::defaultsKey, enabled);
    refreshMenuState();
    announceToggled(menu::toggleDebugLog);
    if (enabled)
        dependencies_.composition.debugLog("debugLogEnabled");
}

void ApplicationController::selectVerbosity(const MenuItem& item) {
    const std::string* text = item.textValue();
    auto level = text ? verbosityLevelFromRaw(*text) : std::nullopt;
    if (!level)
        return;
    appsettings::verbosityLevel.store(*settings_, *level);
    composition_->apply(appsettings::verbosityLevel, *level);
    refreshMenuState();
    speak("Verbosity set to " + *text, SpeechQueueing::interrupt);
}

void ApplicationController::showUsageSummary() {
    const std::string text = dependencies_.usageMetrics->summary().spokenText();
    speak(text, SpeechQueueing::interrupt);
    dependencies_.shell->copyToClipboard(text);
}

void ApplicationController::copyDiagnosticsReport() {
    const bool debugLogOn = DebugLog::isEnabled(*settings_);
    dependencies_.shell->copyToClipboard(DiagnosticsReport::build(
        DiagnosticsReport::appVersionAndBuild(), dependencies_.usageMetrics->allEvents(),
        dependencies_.systemInfo(), debugLogOn,
        debugLogOn ? DiagnosticsReport::recentDebugLogLines() : std::vector<std::string>{}));
    speak("Diagnostics report copied to the clipboard. Paste it into an email to share it.",
          SpeechQueueing::enqueue);
}

void ApplicationController::quit() {
    finish();
    speak(quittingSentence, SpeechQueueing::interrupt);
    dependencies_.shell->quit();
}

void ApplicationController::waitForSpeechToEnd(double timeoutSeconds) {
    auto playback = composition_->components().playbackObserver();
    if (!playback)
        return;
    // The sentence may take a moment to start; then it is let to finish, within the limit.
    constexpr double startSeconds = 0.5;
    const auto start = std::chrono::steady_clock::now();
    bool started = false;
    for (;;) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool speaking = playback->isSpeaking();
        started = started || speaking;
        if (elapsed >= timeoutSeconds || (!speaking && (started || elapsed >= startSeconds)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ApplicationController::promptForUsageConsentIfNeeded() {
    if (dependencies_.consentStore->consent() != UsageConsent::unasked)
        return;
    // After the start-up work, so the question comes up over a running application.
    onMain([](ApplicationController& c) {
        auto& store = *c.dependencies_.consentStore;
        if (store.consent() != UsageConsent::unasked)
            return;
        c.shell()->activateApplication();
        const bool share = c.shell()->askUsageConsent();
        store.setConsent(share ? UsageConsent::granted : UsageConsent::declined);
        c.refreshMenuState();
        c.scheduleUsageUpload();
    });
}

void ApplicationController::scheduleUsageUpload() {
    composition_->runInBackground([uploader = uploader_] { uploader->uploadPendingIfAllowed(); });
}

void ApplicationController::speak(const std::string& text, SpeechQueueing queueing) {
    composition_->speechOutput()->speak(text, queueing);
}

std::vector<hotkeys::HotkeyAssignment> ApplicationController::keysInUse() const {
    return keysInUse_ ? keysInUse_() : hotkeys::HotkeyTable::assignments(*settings_);
}

bool ApplicationController::isRealSpeech() const {
    return composition_->components().spatialSpeechOutput() != nullptr;
}

MainHop<ApplicationController> ApplicationController::mainHop() {
    return {weak_from_this(), composition_->mainThread()};
}

} // namespace orvanta::app
