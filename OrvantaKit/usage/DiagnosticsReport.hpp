#pragma once

#include "OrvantaKit/usage/UsageEvent.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta {

// The plain-text page a user pastes into a message to support.
namespace DiagnosticsReport {

std::string build(const std::string& appVersionAndBuild, const std::vector<UsageEvent>& events,
                  const UsageSystemInfo& systemInfo, bool debugLoggingEnabled,
                  const std::vector<std::string>& recentDebugLogLines);

// "1.2 (57)", or just the version when the build is absent or the same.
std::string appVersionAndBuild(const std::string& version, const std::string& build);
// The running program's: its version, and the commit it was built from.
std::string appVersionAndBuild();

// The last 50 non-empty lines of the debug log; empty when the file is missing or
// not UTF-8. Every Unicode line break separates lines.
std::vector<std::string> recentDebugLogLines(const std::filesystem::path& logFile);
std::vector<std::string> recentDebugLogLines();

} // namespace DiagnosticsReport

} // namespace orvanta
