/*
 * Runs the watch coordinator end to end on stub frame source, describer, question answerer, speech
 * and activity services. It then checks that a detailed description request shows up in both the
 * returned description and the transcript. Options can swap in a describer, a recording speech
 * output, a debug log and the output stream. Each failed step writes one line to the stream and
 * returns 1; success writes "SELFTEST OK" and returns 0.
 */
#include "Orvanta/cli/SelfTest.hpp"

#include "OrvantaKit/core/NoopUsageMetrics.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/core/StubDescriber.hpp"
#include "OrvantaKit/core/StubFrameSource.hpp"
#include "OrvantaKit/describer/StubFrameQuestionAnswerer.hpp"
#include "OrvantaKit/meeting/NullSpeechActivitySource.hpp"
#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::cli {
namespace {

// Plain substring search; an empty word always matches.
bool contains(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

} // namespace

int runSelfTest() {
    return runSelfTest(SelfTestOptions{});
}

int runSelfTest(const SelfTestOptions& options) {
    std::ostream& out = options.out ? *options.out : std::cout;
    auto fail = [&out](const std::string& line) {
        out << line << std::endl;
        return 1;
    };

    auto frameSource = std::make_shared<StubFrameSource>();
    WatchCoordinator::Services services;
    services.frameSource = frameSource;
    // One detector serves as both change detector and score reporter. Its threshold also seeds the
    // pixel-diff content detector, so both judge change the same way.
    auto changeDetector = std::make_shared<RuntimeSlideChangeDetector>();
    services.changeDetector = changeDetector;
    services.changeScoreReporter = changeDetector;
    services.contentChangeDetector = std::make_shared<PixelDiffChangeDetector>(
        changeDetector->threshold(), WatchCoordinator::contentGridSize);
    services.describer = options.describer ? options.describer : std::make_shared<StubDescriber>();
    services.questionAnswerer = std::make_shared<StubFrameQuestionAnswerer>();
    auto speechOutput =
        options.speechOutput ? options.speechOutput : std::make_shared<RecordingSpeechOutput>();
    services.speechOutput = speechOutput;
    services.playbackObserver = speechOutput;
    services.activitySource = std::make_shared<NullSpeechActivitySource>();
    services.activityPolicy =
        std::make_shared<SpeechActivityPolicy>(SpeechActivityPolicy::Configuration{});
    services.usageMetrics = std::make_shared<NoopUsageMetrics>();

    WatchCoordinator::Configuration configuration; // the defaults: describe on request only

    WatchCoordinator::Environment environment;
    // One log function serves both the debug log and the record log.
    environment.debugLog = options.debugLog;
    environment.recordLog = options.debugLog;

    // Filled from the describe task's thread, read here after describeNow returns.
    std::mutex entriesMutex;
    std::vector<std::string> transcriptTexts;
    std::shared_ptr<WatchCoordinator> coordinator;
    try {
        coordinator = WatchCoordinator::create(services, configuration, environment);
    } catch (const std::exception& error) {
        return fail(WatchCoordinator::message(error));
    }

    // The callback is registered before start, so entries produced during the ticks are collected
    // too.
    coordinator->setOnTranscriptEntry([&](const SceneDescription& description, Instant) {
        std::lock_guard lock(entriesMutex);
        transcriptTexts.push_back(description.text);
    });

    std::vector<CaptureTarget> targets;
    try {
        targets = frameSource->availableTargets();
    } catch (const std::exception& error) {
        return fail(WatchCoordinator::message(error));
    }
    // The stub source must offer at least one target; an empty list fails the test.
    if (targets.empty())
        return fail("missing stub target");

    SceneDescription description;
    try {
        // Two ticks drive the watch loop over the stub frames. describeNow then asks for a
        // detailed description with OCR grounding on and nullopt for its last argument.
        coordinator->start(targets.front());
        coordinator->tick();
        coordinator->tick();
        description =
            coordinator->describeNow(VerbosityLevel::detailed, OCRGrounding::on, std::nullopt);
    } catch (const std::exception& error) {
        return fail(WatchCoordinator::message(error));
    }
    // The stub describer's text has to carry the verbosity, so "detailed" shows that the requested
    // level reached it.
    if (!contains(description.text, "detailed"))
        return fail("description did not include verbosity");
    {
        // The lock guards against an entry still being appended from the describe task's thread.
        std::lock_guard lock(entriesMutex);
        bool found = false;
        for (const auto& text : transcriptTexts)
            found = found || contains(text, "detailed");
        if (!found)
            return fail("transcript entry missing verbosity");
    }
    out << "SELFTEST OK" << std::endl;
    return 0;
}

} // namespace orvanta::cli
