#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/UsageMetricsRecording.hpp"
#include "OrvantaKit/watch/WatchSession.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

// Reports a failure to the watch's error callback and usage events, and when capture is
// what failed, tells the user what to do about it, at most once in a while. Used from
// one thread at a time.
class ErrorReporter {
  public:
    // What a failed capture is put down to when capture is permitted: a permission that
    // takes effect only after a restart, or, where capture needs no permission at all
    // (an X11 session), the chosen window itself.
    enum class CaptureGuidance { restartForPermission, chooseWindowAgain };
    // Whether report() records the error's usage event, or the caller already did.
    enum class ErrorMetric { record, alreadyRecorded };

    static constexpr const char* chooseWindowAgainGuidance =
        "Orvanta cannot see the chosen window. Make sure it is open, then choose it again "
        "from the Orvanta menu.";
    static constexpr double guidanceIntervalSeconds = 120;

    struct Dependencies {
        std::shared_ptr<SpeechOutputting> speechOutput;
        std::shared_ptr<UsageMetricsRecording> usageMetrics;
        ClockFunction clock;
        // True when screen capture is permitted.
        std::function<bool()> screenRecordingPermissionPreflight;
        CaptureGuidance captureGuidance = CaptureGuidance::restartForPermission;
    };

    ErrorReporter(Dependencies dependencies, const WatchSession& session);

    void report(std::exception_ptr error, ErrorMetric metric);

    static bool isCaptureUnavailable(std::exception_ptr error);

  private:
    void speakCaptureGuidanceIfNeeded();

    Dependencies dependencies_;
    const WatchSession& session_;
    std::optional<Instant> lastCaptureGuidanceAt_;
    bool hasSpokenRestartSuggestion_ = false;
};

} // namespace orvanta
