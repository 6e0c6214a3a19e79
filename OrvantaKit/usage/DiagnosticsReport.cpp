#include "OrvantaKit/usage/DiagnosticsReport.hpp"

#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/usage/UsageFiles.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"

#include <OrvantaBuildConfig.hpp>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cmath>
#include <map>
#include <optional>

namespace orvanta {
namespace {

constexpr const char* unavailable = "Unavailable";
constexpr std::size_t debugLineLimit = 50;

using Field = std::optional<std::int64_t> UsageEvent::*;

std::vector<UsageEvent> completedEvents(const std::vector<UsageEvent>& events) {
    std::vector<UsageEvent> completed;
    for (const auto& event : events)
        if (event.kind == UsageEventKind::describeCompleted)
            completed.push_back(event);
    return completed;
}

std::string rounded(double value) {
    return std::to_string(static_cast<std::int64_t>(std::round(value)));
}

std::string average(const std::vector<UsageEvent>& events, Field field) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& event : events) {
        if (auto value = event.*field) {
            sum += static_cast<double>(*value);
            ++count;
        }
    }
    return count == 0 ? unavailable : rounded(sum / static_cast<double>(count));
}

// The mean of the per-event percentages of `part` in the latency.
std::string share(const std::vector<UsageEvent>& events, Field part) {
    double sum = 0;
    std::size_t count = 0;
    for (const auto& event : events) {
        if (!(event.*part) || !event.latencyMs || *event.latencyMs < 1)
            continue;
        sum += static_cast<double>(*(event.*part)) / static_cast<double>(*event.latencyMs) * 100;
        ++count;
    }
    return count == 0 ? unavailable : rounded(sum / static_cast<double>(count)) + "%";
}

std::string modelsLine(const std::vector<UsageEvent>& events) {
    std::map<std::string, std::pair<int, int>> models; // text -> (warm, cold)
    for (const auto& event : events) {
        if (!event.modelUsed || !event.modelWarm)
            continue;
        auto& counts = models[rawValue(*event.modelUsed)];
        ++(*event.modelWarm ? counts.first : counts.second);
    }
    if (models.empty())
        return std::string("Models used: ") + unavailable;
    std::string line = "Models used: ";
    for (auto model = models.begin(); model != models.end(); ++model) {
        if (model != models.begin())
            line += "; ";
        line += model->first + " warm " + std::to_string(model->second.first) + ", cold " +
                std::to_string(model->second.second);
    }
    return line;
}

std::string thermalName(const std::optional<std::int64_t>& state) {
    if (!state)
        return unavailable;
    switch (*state) {
    case 0:
        return "Nominal";
    case 1:
        return "Fair";
    case 2:
        return "Serious";
    case 3:
        return "Critical";
    default:
        return "Unknown";
    }
}

std::string gigabytes(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) + " GB" : unavailable;
}

bool isLineBreak(char16_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

std::string DiagnosticsReport::build(const std::string& appVersionAndBuild,
                                     const std::vector<UsageEvent>& events,
                                     const UsageSystemInfo& systemInfo, bool debugLoggingEnabled,
                                     const std::vector<std::string>& recentDebugLogLines) {
    const auto completed = completedEvents(events);
    std::optional<std::int64_t> worst;
    std::int64_t rungRetries = 0;
    for (const auto& event : completed) {
        if (event.latencyMs && (!worst || *event.latencyMs > *worst))
            worst = event.latencyMs;
        if (event.rungsTried && *event.rungsTried > 1)
            rungRetries += *event.rungsTried - 1;
    }

    std::vector<std::string> lines = {
        "Orvanta Diagnostics Report",
        "",
        "App",
        "Version and build: " + appVersionAndBuild,
        "",
        "Machine",
        "Chip: " + systemInfo.chip.value_or(unavailable),
        "Memory: " + gigabytes(systemInfo.memoryGB),
        "OS: " + systemInfo.osVersion.value_or(unavailable),
        "Free disk: " + gigabytes(systemInfo.freeDiskGB),
        "Thermal state: " + thermalName(systemInfo.thermalState),
        "",
        "Model and Timing",
        "Descriptions: " + std::to_string(completed.size()),
        "Average latency: " +
            [&] {
                std::string value = average(completed, &UsageEvent::latencyMs);
                return value == unavailable ? value : value + " ms";
            }(),
        "Worst latency: " + (worst ? std::to_string(*worst) + " ms" : unavailable),
        "Average daemon share: " + share(completed, &UsageEvent::daemonElapsedMs),
        "Average generation share: " + share(completed, &UsageEvent::generationMs),
        modelsLine(completed),
        "Rung retries seen: " + std::to_string(rungRetries),
        "",
        "Content Density",
        "Average OCR lines: " + average(completed, &UsageEvent::ocrLineCount),
        "Average OCR characters: " + average(completed, &UsageEvent::ocrCharCount),
        "Average description characters: " + average(completed, &UsageEvent::descriptionChars),
        "",
        "Recent Errors",
    };

    std::map<std::string, std::int64_t> errors;
    for (const auto& event : events)
        if (event.kind == UsageEventKind::errorOccurred && event.errorKind)
            ++errors[rawValue(*event.errorKind)];
    if (errors.empty())
        lines.push_back("None recorded");
    for (const auto& [kind, count] : errors)
        lines.push_back(kind + ": " + std::to_string(count));

    lines.push_back("");
    lines.push_back("Debug Log");
    if (!debugLoggingEnabled) {
        lines.push_back("Debug logging is off");
    } else if (recentDebugLogLines.empty()) {
        lines.push_back("No debug log lines found");
    } else {
        std::size_t skip = recentDebugLogLines.size() > debugLineLimit
                               ? recentDebugLogLines.size() - debugLineLimit
                               : 0;
        lines.insert(lines.end(), recentDebugLogLines.begin() + static_cast<std::ptrdiff_t>(skip),
                     recentDebugLogLines.end());
    }

    std::string report;
    for (std::size_t i = 0; i < lines.size(); ++i)
        report += (i == 0 ? "" : "\n") + lines[i];
    return report;
}

std::string DiagnosticsReport::appVersionAndBuild(const std::string& version,
                                                  const std::string& build) {
    if (build.empty() || build == version)
        return version;
    return version + " (" + build + ")";
}

std::string DiagnosticsReport::appVersionAndBuild() {
    return appVersionAndBuild(UsageMetrics::currentAppVersion(), build::gitCommit());
}

std::vector<std::string>
DiagnosticsReport::recentDebugLogLines(const std::filesystem::path& logFile) {
    auto contents = usagefiles::readAll(logFile);
    if (!contents || contents->size() > INT32_MAX)
        return {};
    // u_strFromUTF8 rejects malformed UTF-8 where UnicodeString would substitute.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, contents->data(), static_cast<int32_t>(contents->size()),
                  &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return {};
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(*contents);

    std::vector<std::string> lines;
    int32_t start = 0;
    for (int32_t i = 0; i <= text.length(); ++i) {
        if (i < text.length() && !isLineBreak(text.charAt(i)))
            continue;
        if (i > start) {
            std::string line;
            text.tempSubStringBetween(start, i).toUTF8String(line);
            lines.push_back(std::move(line));
        }
        start = i + 1;
    }
    if (lines.size() > debugLineLimit)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(debugLineLimit));
    return lines;
}

std::vector<std::string> DiagnosticsReport::recentDebugLogLines() {
    return recentDebugLogLines(paths::debugLogFile());
}

} // namespace orvanta
