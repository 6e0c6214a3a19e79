#include "tests/support/RecordingUsageMetrics.hpp"

#include <algorithm>

namespace orvanta::testing {

void RecordingUsageMetrics::add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void RecordingUsageMetrics::recordSessionStart() {
    add("sessionStart");
}

void RecordingUsageMetrics::recordSessionInfo() {
    add("sessionInfo");
}

void RecordingUsageMetrics::recordSessionEnd(double) {
    add("sessionEnd");
}

void RecordingUsageMetrics::recordDescribeRequested(UsageDescribeSource source) {
    add("describeRequested " + rawValue(source));
}

void RecordingUsageMetrics::recordDescribeCompleted(double latencySeconds,
                                                    const UsageDescribeBreakdown& breakdown) {
    std::lock_guard lock(mutex_);
    events_.push_back("describeCompleted");
    breakdowns_.push_back(breakdown);
    latencies_.push_back(latencySeconds);
}

void RecordingUsageMetrics::recordQuestionAsked() {
    add("questionAsked");
}

void RecordingUsageMetrics::recordAnswerCompleted(double latencySeconds) {
    std::lock_guard lock(mutex_);
    events_.push_back("answerCompleted");
    latencies_.push_back(latencySeconds);
}

void RecordingUsageMetrics::recordErrorOccurred(UsageErrorKind kind) {
    add("errorOccurred " + rawValue(kind));
}

std::vector<std::string> RecordingUsageMetrics::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t RecordingUsageMetrics::count(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count(events_.begin(), events_.end(), event));
}

std::vector<UsageDescribeBreakdown> RecordingUsageMetrics::breakdowns() const {
    std::lock_guard lock(mutex_);
    return breakdowns_;
}

std::vector<double> RecordingUsageMetrics::latencies() const {
    std::lock_guard lock(mutex_);
    return latencies_;
}

} // namespace orvanta::testing
