/*
 * Implements "orvanta watch". It parses the options, composes the runtime on an event loop, picks
 * the window to watch and runs the loop until a signal, the presenter, the --seconds timer, the
 * window closing or a failed start quits it. Transcript entries go to standard output; messages
 * and stub speech go to standard error. Watching starts only once model provisioning has run. The
 * window closing and a failed start end through quitWhenQuiet, which lets queued speech finish for
 * up to a minute. After the loop, the coordinator is stopped and the composition released before
 * the status is returned.
 */
#include "Orvanta/cli/WatchRun.hpp"

#include "Orvanta/app/EventLoop.hpp"
#include "Orvanta/app/RuntimeComposition.hpp"
#include "Orvanta/app/TargetMatching.hpp"
#include "Orvanta/cli/ConsolePresenter.hpp"
#include "Orvanta/cli/SignalWatcher.hpp"
#include "OrvantaKit/capture/DesktopWindowChoice.hpp"

#include <cmath>
#include <iostream>

namespace orvanta::cli {
namespace {

const char* watchUsage =
    "Usage: orvanta watch (--window ID | --title TEXT | --choose) [--auto-describe]\n"
    "                     [--seconds N]\n"
    "                     [--verbosity brief|standard|detailed] [--no-ocr]\n";

// How long to wait, at most, for speech still playing before the program ends.
constexpr double speechDrainSeconds = 60;
// After a failed start: time for the permission probe and the error's transcript entry.
constexpr double failureEntrySeconds = 6;

// An empty message prints only the usage.
std::optional<WatchOptions> fail(const std::string& message) {
    if (!message.empty())
        std::cerr << "orvanta: " << message << "\n";
    std::cerr << watchUsage;
    return std::nullopt;
}

bool isSpeechBusy(const app::RuntimeComponents& components) {
    // Without a spatial speech output, there is nothing to wait for.
    auto output = components.spatialSpeechOutput();
    if (!output)
        return false;
    auto state = output->bookkeeping();
    return output->isSpeaking() || state.isSynthesizing || state.pendingRequestCount > 0 ||
           state.pendingSpeechBufferCount > 0;
}

std::string listingFailure(const app::RuntimeComponents& components, const std::exception& error) {
    // A capture problem reported by the components takes precedence over the exception's message;
    // the exception is used only when there is none.
    if (components.captureProblem)
        if (auto reason = components.captureProblem())
            return *reason;
    return WatchCoordinator::message(error);
}

// Ends the loop once the speech has finished and `ready` holds, checking every 100 ms,
// or after `speechDrainSeconds` in any case.
void quitWhenQuiet(const std::shared_ptr<app::EventLoop>& loop,
                   const app::RuntimeComponents& components, std::function<bool()> ready,
                   double waited = 0) {
    // Each retry adds 0.1 s to waited, so after about 600 retries (60 s) the loop quits even if
    // speech or ready never settles.
    if (waited >= speechDrainSeconds || (ready() && !isSpeechBusy(components))) {
        loop->quit();
        return;
    }
    // components is captured by reference; runWatch keeps the composition alive until after the
    // loop has stopped running.
    loop->postAfter(0.1, [loop, &components, ready = std::move(ready), waited] {
        quitWhenQuiet(loop, components, ready, waited + 0.1);
    });
}

// Where the desktop picks the window: the remembered choice unless `choose`, else the
// desktop's dialog.
std::optional<CaptureTarget> desktopChoice(const std::vector<CaptureTarget>& targets, bool choose) {
    std::optional<CaptureTarget> chooser;
    // The remembered target is returned at once unless --choose is given. Otherwise the chooser
    // target is the answer, or nullopt when the list has neither; with --choose and both present,
    // the chooser is returned.
    for (const CaptureTarget& target : targets) {
        if (target.id == DesktopWindowChoice::rememberedTargetID && !choose)
            return target;
        if (target.id == DesktopWindowChoice::chooserTargetID)
            chooser = target;
    }
    return chooser;
}

} // namespace

std::optional<WatchOptions> WatchOptions::parse(const Arguments& arguments) {
    WatchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as the value by advancing i; at the end of the list it gives
        // nullopt, which each option reports as its own error.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        if (argument == "--choose") {
            options.choose = true;
        } else if (argument == "--auto-describe") {
            options.autoDescribe = true;
        } else if (argument == "--no-ocr") {
            options.noOCR = true;
        } else if (argument == "--window" || argument == "--title") {
            auto text = value();
            // An empty value counts as missing, so --title "" is rejected.
            if (!text || text->empty())
                return fail(argument + " needs a value");
            (argument == "--window" ? options.windowID : options.title) = *text;
        } else if (argument == "--seconds") {
            auto text = value();
            char* end = nullptr;
            // strtod must consume the whole text and give a finite positive number: "2.5" passes,
            // while "2s", "0", "inf" and "nan" fail. With no value, the !text test comes first, so
            // end is never read.
            double seconds = text ? std::strtod(text->c_str(), &end) : NAN;
            if (!text || text->empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0)
                return fail("--seconds needs a positive number");
            options.seconds = seconds;
        } else if (argument == "--verbosity") {
            auto text = value();
            // A missing value, or one that verbosityLevelFromRaw does not recognise, fails.
            auto level = text ? verbosityLevelFromRaw(*text) : std::nullopt;
            if (!level)
                return fail("--verbosity is brief, standard or detailed");
            options.verbosity = level;
        } else {
            return fail("unknown argument '" + argument + "'");
        }
    }
    // Naming a window both ways, or naming one together with --choose, is refused. Naming none
    // passes here and is checked against the desktop in runWatch.
    if (options.windowID && options.title)
        return fail("name the window with either --window or --title");
    if (options.choose && (options.windowID || options.title))
        return fail("--choose opens the desktop's dialog; it names no window itself");
    return options;
}

int runWatch(const app::PlatformServices& platform, const WatchOptions& options) {
    auto loop = std::make_shared<app::EventLoop>();
    // A signal quits the loop from the watcher's thread; the watcher lives until runWatch returns,
    // so its handlers stay in place for the whole run.
    SignalWatcher signals({SIGINT, SIGTERM}, [loop](int) { loop->quit(); });
    auto presenter = std::make_shared<ConsolePresenter>(std::cerr, [loop] { loop->quit(); });

    app::RuntimeComposition::Dependencies dependencies;
    dependencies.settings = SettingsStore::standard();
    dependencies.mainThread = loop;
    dependencies.presenter = presenter;
    dependencies.permissionPresenter = presenter;
    dependencies.makeComponents = [&platform](const std::shared_ptr<SettingsStore>& settings,
                                              const SpeechOutputDeviceSelection& selection) {
        app::RuntimeComponentOptions componentOptions;
        componentOptions.stubSpeechOutput = &std::cerr; // standard output is for entries
        return app::makeRuntimeComponents(platform, settings, selection, componentOptions);
    };
    dependencies.availableVoices = platform.availableVoices;
    dependencies.screenRecordingPreflight = platform.screenRecordingPreflight;
    dependencies.debugLog = platform.debugLog;
    // The ready sentence names hot keys that this command does not have.
    // Nor are the provisioning's announcements spoken over the confirmation: they are
    // printed with the other entries.
    dependencies.readySpeech = app::RuntimeComposition::ReadySpeech::never;
    dependencies.provisioningSpeech = app::RuntimeComposition::ProvisioningSpeech::transcriptOnly;
    // The flag overrides are set only when their flags are given, so the stored settings apply
    // otherwise.
    dependencies.overrides.verbosity = options.verbosity;
    if (options.autoDescribe)
        dependencies.overrides.autoDescribeOnChange = true;
    if (options.noOCR)
        dependencies.overrides.useOCRGrounding = false;
    auto composition = app::RuntimeComposition::create(std::move(dependencies));
    const app::RuntimeComponents& components = composition->components();
    // Entries are flushed at once, so a reader at the other end of a pipe sees each one as it is
    // added.
    composition->transcript().addObserver([](const app::TranscriptModel::Entry& entry) {
        std::cout << entry.formatted() << std::flush;
    });

    std::vector<CaptureTarget> targets;
    try {
        targets = components.frameSource->availableTargets();
    } catch (const std::exception& error) {
        std::cerr << "orvanta: " << listingFailure(components, error) << "\n";
        return 1;
    }
    std::optional<CaptureTarget> target;
    const bool named = options.windowID || options.title;
    // With no window named, a desktop that picks windows itself chooses through desktopChoice.
    // Otherwise a name is required and --choose is refused with status 2. A named window is found
    // by title or ID, even on a desktop that could choose.
    if (components.desktopChoosesWindow() && !named) {
        target = desktopChoice(targets, options.choose);
    } else if (!named || options.choose) {
        std::cerr << "orvanta: this desktop lists its windows; name one with --window or "
                     "--title (orvanta windows lists them)\n";
        return 2;
    } else if (options.title) {
        target = app::firstTargetWithTitleContaining(targets, *options.title);
        if (!target) {
            std::cerr << "orvanta: no window matches '" << *options.title << "'\n";
            return 1;
        }
    } else {
        for (const CaptureTarget& candidate : targets)
            if (candidate.id == *options.windowID && !target)
                target = candidate;
        if (!target) {
            std::cerr << "orvanta: no window with ID '" << *options.windowID << "'\n";
            return 1;
        }
    }

    // Captured by reference by the callbacks below, which run while this function is still on the
    // stack. status stays 0 unless a start fails.
    int status = 0;
    bool hasWatched = false;
    bool ending = false;
    presenter->onStateChange = [&](const WatchCoordinator::State& state) {
        using Kind = WatchCoordinator::State::Kind;
        // Any non-idle state marks that watching has begun, so the idle state seen at startup is
        // not taken for a closed window.
        if (state.kind() != Kind::idle) {
            hasWatched = true;
            return;
        }
        // ending stops the close path from running twice, or once the failure path or the end of
        // the run has begun.
        if (!hasWatched || ending)
            return;
        // The window went away: the coordinator is saying so; finish after it.
        ending = true;
        // The closing message is appended and the ready check is always true, so quitWhenQuiet
        // waits only for speech to drain.
        composition->transcript().append(WatchCoordinator::sharedWindowClosedMessage, systemNow());
        quitWhenQuiet(loop, components, [] { return true; });
    };

    // Watching starts once the models are prepared: their announcements are spoken over
    // whatever is being said, so they must not cut off the first slide's description.
    composition->scheduleModelProvisioningIfNeeded([&] {
        composition->startWatching(
            *target, app::RuntimeComposition::Confirmation::describeSelection, [&](bool started) {
                // Only a failed start that is not already ending is handled; a successful start
                // needs nothing here.
                if (started || ending)
                    return;
                ending = true;
                status = 1;
                // Let the guidance be heard and the failure reach the transcript first.
                const double failedAt = monotonicSeconds();
                // Quits once speech is quiet and either an entry is in the transcript or more than
                // 6 s have passed since the failure, and in any case after 60 s.
                quitWhenQuiet(loop, components, [&composition, failedAt] {
                    return !composition->transcript().entries().empty() ||
                           monotonicSeconds() - failedAt > failureEntrySeconds;
                });
            });
    });
    // The --seconds timer quits directly, without waiting for speech.
    if (options.seconds)
        loop->postAfter(*options.seconds, [loop] { loop->quit(); });
    loop->run();

    // Set before stop, so the idle state that stopping reports does not start the window-closed
    // path.
    ending = true;
    composition->coordinator()->stop();
    composition.reset(); // waits for work in progress; the describer daemon is told to quit
    return status;
}

int runWatchCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    auto options = WatchOptions::parse(arguments);
    // parse has already printed the reason and the usage.
    if (!options)
        return 2;
    return runWatch(platform, *options);
}

} // namespace orvanta::cli
