#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/UsageMetricsRecording.hpp"
#include "OrvantaKit/usage/UsageEvent.hpp"
#include "OrvantaKit/usage/UsageSummary.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The local usage-event store: two JSON Lines files in one folder. Recording never
// fails and reading never fails; file problems cost events, never an error.
class UsageMetrics : public UsageMetricsRecording {
  public:
    using AppVersionProvider = std::function<std::string()>;
    using SystemInfoProvider = std::function<UsageSystemInfo()>;

    static constexpr const char* pendingFileName = "pending-events.jsonl";
    static constexpr const char* uploadedFileName = "uploaded-events.jsonl";

    // Creates nothing on disk. The machine figures come from the platform
    // (LinuxSystemInfo::current in the program, fixed figures in tests).
    explicit UsageMetrics(SystemInfoProvider systemInfoProvider,
                          std::filesystem::path directory = defaultDirectory(),
                          ClockFunction clock = systemNow,
                          AppVersionProvider appVersionProvider = currentAppVersion);

    // $XDG_DATA_HOME/orvanta/usage
    static std::filesystem::path defaultDirectory();
    // The build's version, else its commit, else "development".
    static std::string currentAppVersion();
    static std::string appVersion(const std::string& version, const std::string& build);

    void recordSessionStart() override;
    void recordSessionInfo() override;
    void recordSessionEnd(double durationSeconds) override;
    void recordDescribeRequested(UsageDescribeSource source) override;
    void recordDescribeCompleted(double latencySeconds,
                                 const UsageDescribeBreakdown& breakdown) override;
    void recordQuestionAsked() override;
    void recordAnswerCompleted(double latencySeconds) override;
    void recordErrorOccurred(UsageErrorKind kind) override;

    // Uploaded events, then pending events, each file in line order.
    std::vector<UsageEvent> allEvents() const;
    std::vector<UsageEvent> pendingEvents() const;
    UsageSummary summary() const;

    // The events as lines, in order; empty (not absent) for no events.
    std::optional<std::string> jsonLines(const std::vector<UsageEvent>& events) const;

    // Moves pending events equal to the given ones to the uploaded file: the uploaded
    // file is appended first, then the pending file is rewritten without them. Each
    // given event moves at most one pending copy, so an identical event recorded
    // after the upload was read stays pending.
    void markUploaded(const std::vector<UsageEvent>& events);

    // Seconds as whole milliseconds, halves away from zero, never negative.
    static std::int64_t milliseconds(double seconds);

    const std::filesystem::path& directory() const { return directory_; }

  private:
    void record(UsageEvent event);
    std::string installIDLocked();
    std::vector<UsageEvent> readFileLocked(const char* name) const;

    std::filesystem::path directory_;
    ClockFunction clock_;
    AppVersionProvider appVersionProvider_;
    SystemInfoProvider systemInfoProvider_;
    mutable std::mutex lock_;
    std::optional<std::string> installIDStorage_;
};

} // namespace orvanta
