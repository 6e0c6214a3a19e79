/*
 * Drives ApplicationController against fakes: FakeShell records what would go to the widgets and
 * answers dialogs as a test sets, ListingFrameSource serves frames and window lists,
 * FixedDescriber counts describe calls, RecordingSpeechOutput keeps each utterance and stop, and
 * CountingTransport counts usage uploads. The fixture's make() wires all of them into the
 * controller's dependencies, and each test calls it before using the controller. Work the
 * controller posts to the main thread runs only while runUntil pumps the event loop, so tests wait
 * with it for asynchronous results. The clock reads the fixture's now, so time moves only when a
 * test changes it.
 */
#include "Orvanta/app/AppSettings.hpp"
#include "Orvanta/app/ApplicationController.hpp"
#include "Orvanta/app/EventLoop.hpp"
#include "Orvanta/app/HotkeyControlCommands.hpp"
#include "Orvanta/app/SettingToggles.hpp"
#include "Orvanta/app/StatusMenuCommands.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/usage/UsageUploadingTransport.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"
#include "tests/support/FakeFrameSource.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace orvanta::app {
namespace {

using testing::FakeFrameSource;
using testing::greyFrame;
using Utterance = RecordingSpeechOutput::Utterance;

// Describes every frame with the same text, counting calls; the counter is atomic so tests can
// poll it while describing runs.
class FixedDescriber : public Describing {
  public:
    std::atomic<int> calls{0};
    SceneDescription describe(const CapturedFrame&, VerbosityLevel, OCRGrounding) override {
        ++calls;
        return SceneDescription{"Quarterly Results slide.", "ocr", true, false, std::nullopt};
    }
};

// Records what the controller asks of the widgets; answers dialogs as told.
class FakeShell : public ShellPresenting {
  public:
    // Every status shown, in order.
    std::vector<StatusPresentation> statuses;
    int menuChanges = 0;
    // Submenu, action and value of each reopen request.
    std::vector<std::tuple<std::string, std::string, MenuItem::Value>> reopened;
    // What the question dialog returns; nullopt acts as a cancelled dialog.
    std::optional<std::string> questionAnswer;
    int questionsAsked = 0;
    // Whether a question dialog counts as already open.
    bool questionOpen = false;
    int focusedOpenQuestion = 0;
    // The answer to the usage consent question.
    bool shareUsage = false;
    int consentQuestions = 0;
    std::vector<std::string> clipboard;
    std::vector<std::string> announcements;
    int quits = 0;

    void showStatus(const StatusPresentation& status) override { statuses.push_back(status); }
    void menuStateChanged() override { ++menuChanges; }
    void reopenSubmenu(const std::string& submenu, const std::string& action,
                       const MenuItem::Value& value) override {
        reopened.emplace_back(submenu, action, value);
    }
    void activateApplication() override {}
    std::optional<std::string> askQuestion() override {
        ++questionsAsked;
        return questionAnswer;
    }
    bool focusOpenQuestion() override {
        // Counts only the calls made while a dialog is open.
        focusedOpenQuestion += questionOpen ? 1 : 0;
        return questionOpen;
    }
    bool askUsageConsent() override {
        ++consentQuestions;
        return shareUsage;
    }
    void presentRestartFailureAlert(const std::string&) override {}
    void copyToClipboard(const std::string& text) override { clipboard.push_back(text); }
    void showTranscript() override {}
    void announce(const std::string& text) override { announcements.push_back(text); }
    void showMainWindow() override {}
    void quit() override { ++quits; }
};

// Declines the restart prompt and does nothing else.
class FakePermissionPresenter : public permissions::ScreenRecordingPermissionPresenting {
  public:
    void activateSystemSettings() override {}
    bool presentRestartPrompt() override { return false; }
};

// Counts posted uploads into a counter the fixture owns; it holds a reference, so the fixture must
// outlive every transport.
class CountingTransport : public UsageUploadingTransport {
  public:
    explicit CountingTransport(std::atomic<int>& posts) : posts_(posts) {}
    void postJSONLines(const std::string&, const std::string&) override { ++posts_; }

  private:
    std::atomic<int>& posts_;
};

// Lists windows until told to fail.
class ListingFrameSource : public FakeFrameSource {
  public:
    // When set, every window listing rethrows it.
    std::exception_ptr listingError;
    std::vector<CaptureTarget> availableTargets() override {
        if (listingError)
            std::rethrow_exception(listingError);
        return FakeFrameSource::availableTargets();
    }
};

// Listed second after SetUp, so it is the menu's second window.
const CaptureTarget keynote{"w1", "Keynote", "Quarterly Results", true};
const CaptureTarget browser{"w2", "Firefox", "Meeting", true};

class ApplicationControllerTest : public ::testing::Test {
  protected:
    // Consent starts declined so launching asks nothing, unless a test removes the key.
    void SetUp() override {
        frameSource->setTargets({browser, keynote});
        frameSource->setFrame(greyFrame(0.2, now));
        settings->setString(UsageConsentStore::defaultsKey, "declined");
    }
    // The controller is released before the loop is quit.
    void TearDown() override {
        controller.reset();
        loop->quit();
    }

    // Assembles the dependencies from the fixture's fakes; makeComponents hands out the same
    // objects on every call, so tests inspect exactly what the controller uses.
    std::shared_ptr<ApplicationController> make() {
        ApplicationController::Dependencies d;
        d.shell = shell;
        auto& c = d.composition;
        c.settings = settings;
        c.mainThread = loop;
        c.permissionPresenter = std::make_shared<FakePermissionPresenter>();
        c.makeComponents = [this](const std::shared_ptr<SettingsStore>&,
                                  const SpeechOutputDeviceSelection&) {
            RuntimeComponents components;
            components.frameSource = frameSource;
            components.captureLifecycle = frameSource;
            components.changeDetector = std::make_shared<RuntimeSlideChangeDetector>(0.03, 32);
            components.describer =
                DescriberStandIns{describer, std::make_shared<StubFrameQuestionAnswerer>()};
            components.speech = SpeechStandIn{speech, speech};
            return components;
        };
        c.availableVoices = [] { return std::vector<SpeechVoiceDescriptor>{}; };
        c.transcriptDirectory = home.path() / "Transcripts";
        // Time stands still at now; tests change now to age frames or lengthen the session.
        c.clock = [this] { return now; };
        // Permission always granted, and permission waits return at once.
        c.screenRecordingPreflight = [] { return true; };
        c.probe = ScreenRecordingProbe{1, [] { return true; }, [] {}};
        c.permissionSleep = [](double, std::stop_token) {};
        c.debugLog = debugLog.function();
        d.systemInfo = [] { return UsageSystemInfo{}; };
        d.usageMetrics = std::make_shared<UsageMetrics>(d.systemInfo, home.path() / "usage");
        // Every transport counts into the shared posts counter.
        d.transportFactory = [this] { return std::make_unique<CountingTransport>(posts); };
        d.voiceMenuOptions = [] { return std::vector<SpeechVoiceMenuOption>{}; };
        controller = ApplicationController::create(std::move(d));
        return controller;
    }

    // Pumps the event loop until the condition holds or the seconds run out, and returns whether
    // it held.
    bool runUntil(const std::function<bool()>& condition, double seconds = 10) {
        return loop->runUntil(condition, seconds);
    }
    // Starts watching without confirmation and waits until the coordinator reports the target.
    void watch(const CaptureTarget& target) {
        controller->composition().startWatching(target, RuntimeComposition::Confirmation::none);
        ASSERT_TRUE(runUntil(
            [&] { return controller->composition().coordinator()->currentTarget().has_value(); }));
    }
    std::vector<std::string> transcriptTexts() {
        std::vector<std::string> texts;
        for (const auto& entry : controller->composition().transcript().entries())
            texts.push_back(entry.text);
        return texts;
    }

    // A fixed clock reading, far enough from zero that frames timed a few seconds earlier stay
    // positive.
    double now = 1000;
    testing::TempDirectory home;
    testing::RecordingLog debugLog;
    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::shared_ptr<EventLoop> loop = std::make_shared<EventLoop>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<ListingFrameSource> frameSource = std::make_shared<ListingFrameSource>();
    std::shared_ptr<FixedDescriber> describer = std::make_shared<FixedDescriber>();
    std::shared_ptr<RecordingSpeechOutput> speech = std::make_shared<RecordingSpeechOutput>();
    std::atomic<int> posts{0};
    std::shared_ptr<ApplicationController> controller;
};

// Each toggle is pressed twice, first away from its default and then back, so every case leaves
// the store as it found it.
TEST_F(ApplicationControllerTest, EachToggleStoresTheOppositeAppliesItAndSaysWhatItShould) {
    make();
    auto& coordinator = *controller->composition().coordinator();
    struct Case {
        const char* action;
        // Spoken texts only for the focus toggle; every other toggle must speak nothing beyond its
        // announcement.
        std::function<bool()> applied; // none: read elsewhere when needed
        std::optional<std::string> spokenOff = std::nullopt, spokenOn = std::nullopt;
    };
    const std::vector<Case> cases = {
        {toggles::playDescribeCommandSound, {}, std::nullopt, std::nullopt},
        {toggles::autoDescribe, [&] { return coordinator.autoDescribeOnChange(); }},
        {toggles::describeChangesOnly, [&] { return coordinator.describeChangesOnly(); }},
        {toggles::focusSharedContent, [&] { return coordinator.focusSharedContentEnabled(); },
         "Describing the whole window.", "Focusing on shared content."},
        {toggles::automaticallySaveTranscript, {}},
        {toggles::meetingAwareSpeech, [&] { return coordinator.meetingAwareSpeechEnabled(); }},
        {toggles::panLeft, [&] { return speech->panLeft(); }},
        {toggles::useOCRGrounding, [&] { return coordinator.automaticUseOCR(); }},
    };
    for (const auto& c : cases) {
        const FlagSetting& toggle = toggles::named(c.action);
        // The order is the opposite of the default, then the default, matching two presses.
        for (bool expected : {!toggle.defaultValue, toggle.defaultValue}) {
            const auto spokenBefore = speech->utterances().size();
            controller->toggle(c.action);
            EXPECT_EQ(settings->boolValue(toggle.key), expected) << c.action;
            if (c.applied) {
                EXPECT_EQ(c.applied(), expected) << c.action;
            }
            EXPECT_EQ(controller->menu().find(c.action)->checked, expected) << c.action;
            // The announcement is the menu title followed by on or off.
            EXPECT_EQ(shell->announcements.back(),
                      controller->menu().find(c.action)->title + (expected ? " on" : " off"));
            auto utterances = speech->utterances();
            auto wanted = expected ? c.spokenOn : c.spokenOff;
            if (wanted) {
                ASSERT_EQ(utterances.size(), spokenBefore + 1) << c.action;
                EXPECT_EQ(utterances.back(), (Utterance{*wanted, true}));
            } else {
                EXPECT_EQ(utterances.size(), spokenBefore) << c.action;
            }
        }
    }
}

TEST_F(ApplicationControllerTest, VerbosityChoiceIsStoredAndAppliedAndUnknownTextsFallBack) {
    // An unknown level stored before the controller starts.
    settings->setString(appsettings::verbosityLevel.key, "verbose");
    make();
    // Startup falls back to standard and writes it back.
    EXPECT_EQ(controller->menuState().verbosity, VerbosityLevel::standard);
    EXPECT_EQ(settings->stringValue(appsettings::verbosityLevel.key), "standard");

    controller->perform(
        MenuItem::command(menu::selectVerbosity, "Detailed", std::string("detailed")));
    EXPECT_EQ(settings->stringValue(appsettings::verbosityLevel.key), "detailed");
    EXPECT_EQ(controller->composition().coordinator()->automaticVerbosity(),
              VerbosityLevel::detailed);
    // An unknown text and a value that is not a string are both ignored, so the stored choice
    // stays detailed.
    controller->perform(MenuItem::command(menu::selectVerbosity, "Loud", std::string("loud")));
    controller->perform(MenuItem::command(menu::selectVerbosity, "Number", 2.0));
    EXPECT_EQ(settings->stringValue(appsettings::verbosityLevel.key), "detailed");
}

// With the stub output the rate, volume and voice choices speak, store and reopen nothing.
TEST_F(ApplicationControllerTest, SpeechChoicesDoNothingOnTheStubOutput) {
    make();
    EXPECT_FALSE(controller->menuState().realSpeech);
    controller->perform(MenuItem::command(menu::selectSpeechRate, "Faster", 1.25));
    controller->perform(MenuItem::command(menu::selectSpeechVolume, "150%", 150.0));
    controller->perform(MenuItem::command(menu::selectSpeechVoice, "V", std::string("gmw/en")));
    EXPECT_TRUE(speech->utterances().empty());
    EXPECT_EQ(settings->doubleValue("orvanta.speech.rateMultiplier").value_or(1.0), 1.0);
    EXPECT_TRUE(shell->reopened.empty());
}

// A device choice is stored and spoken; choosing the system default removes the stored device
// instead.
TEST_F(ApplicationControllerTest, OutputDeviceChoiceIsSavedSpokenAndReopened) {
    make();
    controller->perform(
        MenuItem::command(menu::selectSpeechOutputDevice, "Headphones", std::string("sink.b")));
    EXPECT_EQ(settings->stringValue("orvanta.speech.outputDeviceUID"), "sink.b");
    EXPECT_EQ(speech->utterances().back(), (Utterance{"Output device set to Headphones", true}));
    controller->perform(MenuItem::command(menu::selectSpeechOutputDevice, "System Default",
                                          std::string(menu::systemDefaultOutputDevice)));
    EXPECT_FALSE(settings->contains("orvanta.speech.outputDeviceUID"));
    EXPECT_EQ(speech->utterances().back(),
              (Utterance{"Output device set to system default", true}));
    // The submenu is reopened through the loop, once per choice.
    ASSERT_TRUE(runUntil([&] { return shell->reopened.size() == 2; }));
    EXPECT_EQ(std::get<0>(shell->reopened[0]), menu::outputDevice);
    EXPECT_EQ(std::get<2>(shell->reopened[1]),
              MenuItem::Value(std::string(menu::systemDefaultOutputDevice)));
}

// Without a watched window, describing speaks a hint and plays no acknowledgment, and asking
// speaks it again without opening the dialog.
TEST_F(ApplicationControllerTest, DescribeRefusesWithoutAWindowAndPlaysNoSound) {
    make();
    controller->describeNow();
    EXPECT_EQ(speech->utterances(),
              (std::vector<Utterance>{
                  {"No window selected. Choose a window from the Orvanta menu.", false}}));
    EXPECT_EQ(speech->acknowledgmentCount(), 0);
    controller->askAboutCurrentFrame("What is this?");
    EXPECT_EQ(speech->utterances().size(), 2u);
    EXPECT_EQ(shell->questionsAsked, 0);
}

// The first describe must finish before the sound is switched off; the second describe then plays
// no new acknowledgment.
TEST_F(ApplicationControllerTest, DescribeNowPlaysTheSoundUnlessSwitchedOffAndDescribes) {
    make();
    watch(keynote);
    controller->describeNow();
    // The first task must have ended, or the second command joins it instead of describing.
    ASSERT_TRUE(runUntil([&] {
        return describer->calls == 1 && controller->composition().coordinator()->state().kind() !=
                                            WatchCoordinator::State::Kind::describing;
    }));
    EXPECT_EQ(speech->acknowledgmentCount(), 1);
    // The sound toggle defaults to on, so this press turns it off.
    controller->toggle(toggles::playDescribeCommandSound);
    frameSource->setFrame(greyFrame(0.9, now));
    controller->describeNow();
    ASSERT_TRUE(runUntil([&] { return describer->calls == 2; }));
    EXPECT_EQ(speech->acknowledgmentCount(), 1);
}

// The dialog answers nothing here, so the question is cancelled.
TEST_F(ApplicationControllerTest, QuestionDialogCancelReleasesTheFrozenFrameAndAsksNothing) {
    make();
    watch(keynote);
    // A frame 3.6 s old is announced with its age rounded to 4 seconds.
    frameSource->setFrame(greyFrame(0.5, now - 3.6));
    controller->askAboutCurrentFrame();
    EXPECT_EQ(shell->questionsAsked, 1);
    EXPECT_EQ(speech->utterances().back(), (Utterance{"Frozen frame is 4 seconds old.", false}));
    // Cancelling leaves no frozen frame behind.
    EXPECT_FALSE(controller->composition().coordinator()->frozenFrame());

    // A typed question skips the dialog; a fresh frame is not announced.
    frameSource->setFrame(greyFrame(0.5, now - 3.0));
    const auto spoken = speech->utterances().size();
    // A typed question bypasses the dialog, and a frame 3 s old is not announced as frozen.
    controller->askAboutCurrentFrame("What is the title?");
    EXPECT_EQ(shell->questionsAsked, 1);
    ASSERT_TRUE(runUntil([&] { return speech->utterances().size() > spoken; }));
    EXPECT_NE(speech->utterances().back().text.find("Frozen frame"), 0u);
}

// Opening the question dialog stops speech once, and the question and answer land in the
// transcript as one entry.
TEST_F(ApplicationControllerTest, AskingSilencesSpeechAndWritesQuestionAndAnswerDown) {
    make();
    watch(keynote);
    const int stops = speech->stopCount();
    shell->questionAnswer = "What is the title?";
    controller->askAboutCurrentFrame();
    EXPECT_EQ(speech->stopCount(), stops + 1) << "a description played on over the dialog";
    ASSERT_TRUE(runUntil([&] {
        auto texts = transcriptTexts();
        return !texts.empty() && texts.back().starts_with("Question: What is the title?\nAnswer: ");
    }));
    // The answer written is the one spoken.
    const std::string written = transcriptTexts().back();
    // Skips the 8 characters of "Answer: " to get the answer text.
    const std::string answer = written.substr(written.find("Answer: ") + 8);
    EXPECT_FALSE(answer.empty());
    EXPECT_EQ(speech->count(answer), 1u) << written;

    // Asking again while the dialog is open goes back to it: no second dialog, no second
    // frozen frame, nothing silenced.
    shell->questionOpen = true;
    const int asked = shell->questionsAsked;
    controller->askAboutCurrentFrame();
    EXPECT_EQ(shell->focusedOpenQuestion, 1);
    EXPECT_EQ(shell->questionsAsked, asked);
    EXPECT_EQ(speech->stopCount(), stops + 1);
}

// A listing failure is thrown as a capture error and must reach the menu placeholder, the
// transcript and the speech output.
TEST_F(ApplicationControllerTest, AFailedListingIsShownWrittenAndSpoken) {
    make();
    frameSource->listingError = std::make_exception_ptr(OrvantaError::captureUnavailable());
    controller->menuWillOpen(menu::chooseWindow);
    // The placeholder changes at once, before the listing has run.
    EXPECT_EQ(controller->menuState().windows.placeholder, "Loading windows...");
    ASSERT_TRUE(runUntil(
        [&] { return controller->menuState().windows.placeholder == "Unable to list windows."; }));
    EXPECT_EQ(transcriptTexts(), std::vector<std::string>{"Unable to list windows."});
    EXPECT_EQ(speech->utterances().back(), (Utterance{"Unable to list windows.", true}));
}

TEST_F(ApplicationControllerTest, PickingAWindowSavesItAndWatchesIt) {
    make();
    controller->menuWillOpen(menu::chooseWindow);
    ASSERT_TRUE(
        runUntil([&] { return controller->windowChoice().availableTargets().size() == 2; }));
    // Children follow the listed order, so index 1 is the Keynote window.
    MenuItem windows = StatusMenuModel::chooseWindowMenu(controller->menuState());
    controller->perform(windows.children[1]);
    EXPECT_EQ(settings->stringValue("orvanta.capture.window.title"), "Quarterly Results");
    ASSERT_TRUE(runUntil([&] {
        return controller->statusPresentation().accessibilityLabel == "Orvanta - watching Keynote";
    }));
    EXPECT_TRUE(StatusMenuModel::chooseWindowMenu(controller->menuState()).children[1].checked);

    std::optional<bool> found;
    // A title differing in case and length from the browser's still finds a window; an unrelated
    // title does not.
    controller->chooseWindowTitled("FIREFOX - meet", [&](bool f) { found = f; });
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_TRUE(*found);
    found.reset();
    controller->chooseWindowTitled("nothing like it", [&](bool f) { found = f; });
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_FALSE(*found);
}

// With consent unset and an upload address stored, launch asks once and uploads after a yes.
TEST_F(ApplicationControllerTest, ConsentIsAskedOnceWhileUnaskedThenUploads) {
    settings->remove(UsageConsentStore::defaultsKey);
    settings->setString(UsageUploader::uploadURLDefaultsKey, "https://usage.example/events");
    shell->shareUsage = true;
    make();
    controller->launch();
    ASSERT_TRUE(runUntil([&] { return shell->consentQuestions == 1 && posts > 0; }));
    EXPECT_EQ(settings->stringValue(UsageConsentStore::defaultsKey), "granted");
    EXPECT_TRUE(controller->menu().find(menu::toggleUsageSharing)->checked);

    // Turning sharing off stores declined and announces it.
    controller->toggleUsageSharing();
    EXPECT_EQ(settings->stringValue(UsageConsentStore::defaultsKey), "declined");
    EXPECT_EQ(shell->announcements.back(), "Share Anonymous Usage Statistics off");
    controller.reset();
    make()->launch();
    // The condition is never true, so the loop runs the full 0.3 s to let launch work happen.
    loop->runUntil([] { return false; }, 0.3);
    // The second controller reads declined from the same store and does not ask again.
    EXPECT_EQ(shell->consentQuestions, 1);
}

// The summary is spoken with the same text copied to the clipboard; the report carries an OS line.
TEST_F(ApplicationControllerTest, UsageSummaryAndReportGoToTheClipboard) {
    make();
    controller->showUsageSummary();
    ASSERT_EQ(shell->clipboard.size(), 1u);
    EXPECT_EQ(speech->utterances().back().text, shell->clipboard[0]);
    controller->copyDiagnosticsReport();
    ASSERT_EQ(shell->clipboard.size(), 2u);
    EXPECT_NE(shell->clipboard[1].find("OS: "), std::string::npos);
    EXPECT_EQ(speech->utterances().back(),
              (Utterance{"Diagnostics report copied to the clipboard. Paste it into an email to "
                         "share it.",
                         false}));
}

// Quitting and then finishing writes one session end, read back by a fresh UsageMetrics from the
// same usage folder.
TEST_F(ApplicationControllerTest, TheSessionStartAndEndAreRecordedOnce) {
    make();
    // The session lasts 42 s on the fixed clock.
    now += 42;
    controller->quit();
    controller->finish();
    EXPECT_EQ(shell->quits, 1);
    auto events = UsageMetrics([] { return UsageSystemInfo{}; }, home.path() / "usage").allEvents();
    int ends = 0;
    for (const auto& event : events)
        ends += event.kind == UsageEventKind::sessionEnd;
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(events.front().kind, UsageEventKind::sessionStart);
}

// The status menu commands are registered by name; speech rate is not a command.
TEST_F(ApplicationControllerTest, ControlCommandsReachTheMenuAndTheTexts) {
    make();
    ControlCommands commands;
    addStatusMenuCommands(commands, controller);
    for (const char* name : {"describe", "ask", "stop", "show", "transcript", "choose-window",
                             "toggle-focus-shared-content", "show-usage-summary", "quit",
                             "describe-now", "ask-about-current-frame"})
        EXPECT_NE(commands.find(name), nullptr) << name;
    EXPECT_EQ(commands.find("select-speech-rate"), nullptr);
    EXPECT_EQ(commands.properties().at("status")(), "Orvanta - idle");

    std::optional<ControlCommands::Result> result;
    // A lowercase name still picks the Keynote window.
    commands.find("choose-window")->handler("keynote", [&](const auto& r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok);
    ASSERT_TRUE(runUntil(
        [&] { return commands.properties().at("status")() == "Orvanta - watching Keynote"; }));
}

// Every hotkey action names a registered command; the menu command is added here so its call can
// be counted.
TEST_F(ApplicationControllerTest, EveryHotkeyRunsAControlCommandOfTheRunningController) {
    make();
    ControlCommands commands;
    addStatusMenuCommands(commands, controller);
    int menus = 0;
    commands.addAction("menu", [&] { ++menus; });
    auto hotkeys = addHotkeyCommands(commands, controller);
    for (hotkeys::HotkeyAction action : hotkeys::allHotkeyActions)
        EXPECT_NE(commands.find(controlCommandFor(action)), nullptr) << controlCommandFor(action);
    runHotkey(commands, hotkeys::HotkeyAction::menu);
    EXPECT_EQ(menus, 1);

    // The key's toggle and the menu's check mark, coordinator and stored value agree.
    auto& coordinator = *controller->composition().coordinator();
    // Auto-describe defaults to off, so the first press turns it on and the second off again.
    for (bool expected : {true, false}) {
        const int menuChanges = shell->menuChanges;
        runHotkey(commands, hotkeys::HotkeyAction::toggleAutoDescribe);
        EXPECT_EQ(settings->boolValue(appsettings::autoDescribeOnChange.key), expected);
        EXPECT_EQ(coordinator.autoDescribeOnChange(), expected);
        EXPECT_EQ(controller->menu().find(toggles::autoDescribe)->checked, expected);
        EXPECT_GT(shell->menuChanges, menuChanges);
        EXPECT_EQ(speech->utterances().back(),
                  (Utterance{expected ? "Automatic descriptions on" : "Automatic descriptions off",
                             true}));
    }

    // Stub speech: the rate keys change and say nothing; silence stops the output.
    const auto spoken = speech->utterances().size();
    runHotkey(commands, hotkeys::HotkeyAction::faster);
    runHotkey(commands, hotkeys::HotkeyAction::slower);
    EXPECT_EQ(speech->utterances().size(), spoken);
    EXPECT_EQ(settings->doubleValue("orvanta.speech.rateMultiplier").value_or(1.0), 1.0);
    // Silence stops the output once.
    runHotkey(commands, hotkeys::HotkeyAction::silence);
    EXPECT_EQ(speech->stopCount(), 1);
    runHotkey(commands, hotkeys::HotkeyAction::shortcuts);
    EXPECT_EQ(speech->utterances().back().text.rfind("Orvanta shortcuts: Super Alt D", 0), 0u);

    // Describe through a hotkey gives the same hint as from the menu when no window is watched.
    runHotkey(commands, hotkeys::HotkeyAction::describe);
    EXPECT_EQ(speech->utterances().back().text,
              "No window selected. Choose a window from the Orvanta menu.");
}

// Keys marked as taken before launch are spoken in a sentence that follows the ready sentence,
// which itself names the key.
TEST_F(ApplicationControllerTest, TakenKeysAreNamedAfterTheReadySentence) {
    make();
    ControlCommands commands;
    auto hotkeys = addHotkeyCommands(commands, controller);
    hotkeys->setTakenKeys({*hotkeys::HotkeyBinding::parse("Super+Alt+D")});
    controller->launch();
    ASSERT_TRUE(runUntil([&] {
        return speech->count("These Orvanta shortcuts are taken by "
                             "another program: Super Alt D.") == 1;
    }));
    const auto texts = speech->spokenTexts();
    EXPECT_EQ(texts.back().rfind("These Orvanta shortcuts", 0), 0u);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts[texts.size() - 2].find("Super Alt D"), std::string::npos); // ready sentence
}

// Values written straight into the store after startup reach the coordinator, the speech output
// and the menu once a menu opens.
TEST_F(ApplicationControllerTest, ASettingsFileEditedWhileRunningTakesEffectWhenTheMenuOpens) {
    make();
    settings->setBool(appsettings::autoDescribeOnChange.key, true);
    settings->setBool(appsettings::panLeft.key, false);
    settings->setString(appsettings::verbosityLevel.key, "brief");
    controller->menuWillOpen("status");
    auto& coordinator = *controller->composition().coordinator();
    EXPECT_TRUE(coordinator.autoDescribeOnChange());
    EXPECT_EQ(coordinator.automaticVerbosity(), VerbosityLevel::brief);
    EXPECT_FALSE(speech->panLeft());
    EXPECT_TRUE(controller->menu().find(toggles::autoDescribe)->checked);
}

} // namespace
} // namespace orvanta::app
