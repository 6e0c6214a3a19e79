#include "OrvantaKit/usage/UsageMetrics.hpp"

#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/usage/UsageEventCoding.hpp"
#include "OrvantaKit/usage/UsageFiles.hpp"

#include <OrvantaBuildConfig.hpp>

#include <cmath>
#include <map>

namespace orvanta {
namespace fs = std::filesystem;

UsageMetrics::UsageMetrics(SystemInfoProvider systemInfoProvider, fs::path directory,
                           ClockFunction clock, AppVersionProvider appVersionProvider)
    : directory_(std::move(directory)), clock_(std::move(clock)),
      appVersionProvider_(std::move(appVersionProvider)),
      systemInfoProvider_(std::move(systemInfoProvider)) {}

fs::path UsageMetrics::defaultDirectory() {
    return paths::applicationData() / "usage";
}

std::string UsageMetrics::appVersion(const std::string& version, const std::string& build) {
    if (!version.empty())
        return version;
    if (!build.empty())
        return build;
    return "development";
}

std::string UsageMetrics::currentAppVersion() {
    return appVersion(build::version(), build::gitCommit());
}

std::int64_t UsageMetrics::milliseconds(double seconds) {
    double value = std::round(seconds * 1000.0); // halves away from zero
    if (!(value > 0))                            // negative, zero or not a number
        return 0;
    if (value >= 9.2e18)
        return INT64_MAX;
    return static_cast<std::int64_t>(value);
}

namespace {

UsageEvent eventOf(UsageEventKind kind) {
    UsageEvent event;
    event.kind = kind;
    return event;
}

} // namespace

void UsageMetrics::recordSessionStart() {
    record(eventOf(UsageEventKind::sessionStart));
}

void UsageMetrics::recordSessionInfo() {
    UsageSystemInfo info = systemInfoProvider_(); // gathered before the lock is taken
    UsageEvent event = eventOf(UsageEventKind::sessionInfo);
    static_cast<UsageSystemInfo&>(event) = info;
    record(std::move(event));
}

void UsageMetrics::recordSessionEnd(double durationSeconds) {
    UsageEvent event = eventOf(UsageEventKind::sessionEnd);
    event.durationMs = milliseconds(durationSeconds);
    record(std::move(event));
}

void UsageMetrics::recordDescribeRequested(UsageDescribeSource source) {
    UsageEvent event = eventOf(UsageEventKind::describeRequested);
    event.describeSource = source;
    record(std::move(event));
}

void UsageMetrics::recordDescribeCompleted(double latencySeconds,
                                           const UsageDescribeBreakdown& breakdown) {
    UsageEvent event = eventOf(UsageEventKind::describeCompleted);
    static_cast<UsageDescribeBreakdown&>(event) = breakdown;
    event.latencyMs = milliseconds(latencySeconds);
    record(std::move(event));
}

void UsageMetrics::recordQuestionAsked() {
    record(eventOf(UsageEventKind::questionAsked));
}

void UsageMetrics::recordAnswerCompleted(double latencySeconds) {
    UsageEvent event = eventOf(UsageEventKind::answerCompleted);
    event.latencyMs = milliseconds(latencySeconds);
    record(std::move(event));
}

void UsageMetrics::recordErrorOccurred(UsageErrorKind kind) {
    UsageEvent event = eventOf(UsageEventKind::errorOccurred);
    event.errorKind = kind;
    record(std::move(event));
}

void UsageMetrics::record(UsageEvent event) {
    std::lock_guard guard(lock_);
    std::error_code error;
    fs::create_directories(directory_, error);
    if (error)
        return;
    usagefiles::FolderLock folderLock(directory_);
    event.timestamp = clock_();
    event.appVersion = appVersionProvider_();
    event.installID = installIDLocked();
    if (auto line = usagecoding::encodeLine(event))
        usagefiles::appendOrCreate(directory_ / pendingFileName, *line);
}

std::string UsageMetrics::installIDLocked() {
    if (!installIDStorage_) {
        auto events = readFileLocked(uploadedFileName);
        if (events.empty())
            events = readFileLocked(pendingFileName);
        installIDStorage_ = events.empty() ? usagecoding::randomUUID() : events.front().installID;
    }
    return *installIDStorage_;
}

std::vector<UsageEvent> UsageMetrics::readFileLocked(const char* name) const {
    auto contents = usagefiles::readAll(directory_ / name);
    if (!contents)
        return {};
    return usagecoding::decodeLines(*contents);
}

std::vector<UsageEvent> UsageMetrics::allEvents() const {
    std::lock_guard guard(lock_);
    auto events = readFileLocked(uploadedFileName);
    auto pending = readFileLocked(pendingFileName);
    events.insert(events.end(), pending.begin(), pending.end());
    return events;
}

std::vector<UsageEvent> UsageMetrics::pendingEvents() const {
    std::lock_guard guard(lock_);
    return readFileLocked(pendingFileName);
}

UsageSummary UsageMetrics::summary() const {
    return UsageSummary::of(allEvents());
}

std::optional<std::string> UsageMetrics::jsonLines(const std::vector<UsageEvent>& events) const {
    std::string lines;
    for (const auto& event : events) {
        auto line = usagecoding::encodeLine(event);
        if (!line)
            return std::nullopt;
        lines += *line;
    }
    return lines;
}

void UsageMetrics::markUploaded(const std::vector<UsageEvent>& events) {
    std::lock_guard guard(lock_);
    usagefiles::FolderLock folderLock(directory_);
    auto pending = readFileLocked(pendingFileName);
    std::map<UsageEvent, std::size_t> unmatched;
    for (const auto& event : events)
        ++unmatched[event];

    std::vector<UsageEvent> matched, remaining;
    for (auto& event : pending) {
        auto entry = unmatched.find(event);
        if (entry != unmatched.end() && entry->second > 0) {
            --entry->second;
            matched.push_back(std::move(event));
        } else {
            remaining.push_back(std::move(event));
        }
    }
    if (matched.empty())
        return;

    std::error_code error;
    fs::create_directories(directory_, error);
    if (error)
        return;
    auto matchedLines = jsonLines(matched);
    if (!matchedLines)
        return;
    // Uploaded copies first: a failure here leaves every event pending.
    if (!usagefiles::appendOrCreate(directory_ / uploadedFileName, *matchedLines))
        return;
    auto remainingLines = jsonLines(remaining);
    usagefiles::writeAtomically(directory_ / pendingFileName, remainingLines.value_or(""));
}

} // namespace orvanta
