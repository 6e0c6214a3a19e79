#pragma once

#include "OrvantaKit/core/UsageMetricsRecording.hpp"

namespace orvanta {

// Records nothing, so a run that uses it leaves no usage events behind.
class NoopUsageMetrics : public UsageMetricsRecording {
  public:
    void recordSessionStart() override {}
    void recordSessionInfo() override {}
    void recordSessionEnd(double) override {}
    void recordDescribeRequested(UsageDescribeSource) override {}
    void recordDescribeCompleted(double, const UsageDescribeBreakdown&) override {}
    void recordQuestionAsked() override {}
    void recordAnswerCompleted(double) override {}
    void recordErrorOccurred(UsageErrorKind) override {}
};

} // namespace orvanta
