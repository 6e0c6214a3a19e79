/*
 * Gives each device test a fresh output per make() call, wired to fakes that last for the whole
 * test, plus helpers that search the recorded log. make() creates a new engine each time and
 * points `engine` at the latest one. SetUp runs before each test and again from tests that loop
 * over cases.
 */
#pragma once

#include "tests/support/FakeAudioEngine.hpp"
#include "tests/support/FakeDeviceProvider.hpp"
#include "tests/support/FakeSynthesizer.hpp"
#include "tests/support/ManualScheduler.hpp"
#include "tests/support/TestAudioBuffers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace orvanta::testing {

// A SpatialSpeechOutput on a fake engine, synthesizer, device provider and scheduler, with
// two devices ("sink.a" Alpha, the default, and "sink.b" Beta) and its log lines recorded.
class SpeechOutputFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resets only the devices, the default and the IDs. The listeners, the statuses and
        // removedListeners keep their current values.
        provider->devices = {{"sink.a", "Alpha"}, {"sink.b", "Beta"}};
        provider->systemDefault = AudioOutputDevice{"sink.a", "Alpha"};
        provider->ids = {{"sink.a", 1}, {"sink.b", 2}};
    }

    std::shared_ptr<SpatialSpeechOutput>
    make(SpeechOutputDeviceSelection selection = SpeechOutputDeviceSelection::systemDefault()) {
        auto engineOwned = std::make_unique<FakeAudioEngine>();
        // The output takes ownership of the engine, so this raw pointer is valid only while that
        // output lives.
        engine = engineOwned.get();
        // Runs before the output sees the engine, so failing devices or formats set here apply
        // from construction onward.
        configureEngine(*engine);
        SpatialSpeechOutput::Dependencies dependencies;
        dependencies.locale = "en_US";
        dependencies.outputDeviceSelection = selection;
        dependencies.outputDeviceProvider = provider;
        dependencies.synthesizer = synthesizer;
        dependencies.engine = std::move(engineOwned);
        dependencies.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        dependencies.scheduleAfter = scheduler.function();
        auto output = SpatialSpeechOutput::create(std::move(dependencies));
        // The count is shared by every output made in the test, including earlier ones.
        output->setOnSpeechFinished([this] { ++finishedCount; });
        return output;
    }

    std::vector<std::string> logs() {
        std::lock_guard lock(logMutex);
        return logLines;
    }
    // Looks for an exact, whole-line match anywhere in the log, including lines from earlier
    // make() calls in the same test.
    bool logged(const std::string& line) {
        auto lines = logs();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::function<void(FakeAudioEngine&)> configureEngine = [](FakeAudioEngine&) {};
    std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
    std::shared_ptr<FakeDeviceProvider> provider = std::make_shared<FakeDeviceProvider>();
    ManualScheduler scheduler;
    FakeAudioEngine* engine = nullptr;
    std::atomic<int> finishedCount{0};
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

} // namespace orvanta::testing
