#pragma once

#include "OrvantaKit/core/UsageTypes.hpp"

namespace orvanta {

// Records anonymous usage events. Never fails; callable from any thread.
class UsageMetricsRecording {
  public:
    virtual ~UsageMetricsRecording() = default;

    virtual void recordSessionStart() = 0;
    virtual void recordSessionInfo() = 0;
    virtual void recordSessionEnd(double durationSeconds) = 0;
    virtual void recordDescribeRequested(UsageDescribeSource source) = 0;
    virtual void recordDescribeCompleted(double latencySeconds,
                                         const UsageDescribeBreakdown& breakdown) = 0;
    virtual void recordQuestionAsked() = 0;
    virtual void recordAnswerCompleted(double latencySeconds) = 0;
    virtual void recordErrorOccurred(UsageErrorKind kind) = 0;
};

} // namespace orvanta
