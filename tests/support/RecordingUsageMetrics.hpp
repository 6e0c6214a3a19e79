#pragma once

#include "OrvantaKit/core/UsageMetricsRecording.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

// Records every usage event as a short text, e.g. "describeRequested manual".
class RecordingUsageMetrics : public UsageMetricsRecording {
  public:
    void recordSessionStart() override;
    void recordSessionInfo() override;
    void recordSessionEnd(double durationSeconds) override;
    void recordDescribeRequested(UsageDescribeSource source) override;
    void recordDescribeCompleted(double latencySeconds,
                                 const UsageDescribeBreakdown& breakdown) override;
    void recordQuestionAsked() override;
    void recordAnswerCompleted(double latencySeconds) override;
    void recordErrorOccurred(UsageErrorKind kind) override;

    std::vector<std::string> events() const;
    std::size_t count(const std::string& event) const;
    std::vector<UsageDescribeBreakdown> breakdowns() const;
    std::vector<double> latencies() const;

  private:
    void add(std::string event);

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<UsageDescribeBreakdown> breakdowns_;
    std::vector<double> latencies_;
};

} // namespace orvanta::testing
