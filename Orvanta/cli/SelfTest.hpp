#pragma once

#include "OrvantaKit/core/Describing.hpp"
#include "OrvantaKit/core/RecordingSpeechOutput.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include <iosfwd>
#include <memory>

namespace orvanta::cli {

// What a test may put in place of the self-test's defaults.
struct SelfTestOptions {
    std::shared_ptr<Describing> describer;               // default: StubDescriber
    std::shared_ptr<RecordingSpeechOutput> speechOutput; // default: a new one
    WatchCoordinator::LogFunction debugLog;              // default: the process's debug log
    std::ostream* out = nullptr;                         // default: standard output
};

// Runs the watch pipeline on stub services: prints "SELFTEST OK" and returns 0, or
// prints the failure's line and returns 1. Touches no display and no audio.
int runSelfTest();
int runSelfTest(const SelfTestOptions& options);

} // namespace orvanta::cli
