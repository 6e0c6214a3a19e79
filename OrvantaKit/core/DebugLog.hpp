#pragma once

#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orvanta {

// A switchable, append-only diagnostic log. record() reads the switch from the
// settings store for every line and hands the line to a serial background queue;
// it never blocks and never reports a failure. The log holds window titles and the
// start of descriptions, so it is the user's alone (0600 in a 0700 folder); once it
// reaches `maximumBytes` it is renamed to "<file>.1" (replacing the older one) and
// a new file begins, so at most twice that stays on disk.
class DebugLog {
  public:
    static constexpr const char* defaultsKey = "orvanta.debugLog";
    static constexpr std::uintmax_t defaultMaximumBytes = 4 * 1024 * 1024;

    DebugLog(std::shared_ptr<SettingsStore> settings, std::filesystem::path file,
             std::uintmax_t maximumBytes = defaultMaximumBytes);

    void record(const std::string& message);
    const std::filesystem::path& file() const { return file_; }

    // Waits until every line recorded so far has been written (tests, shutdown).
    void flush();

    static bool isEnabled(const SettingsStore& settings);

    // "2026-03-05T14:03:07.123Z <message with line feeds as spaces>\n"
    static std::string formatLine(double unixSeconds, const std::string& message);

  private:
    void write(const std::string& line);

    std::shared_ptr<SettingsStore> settings_;
    std::filesystem::path file_;
    std::uintmax_t maximumBytes_;
    std::unique_ptr<SerialQueue> queue_;
};

// The process's debug log: the standard settings store, the standard log file.
namespace OrvantaDebugLog {
inline constexpr const char* defaultsKey = DebugLog::defaultsKey;
void record(const std::string& message);
DebugLog& standard();
} // namespace OrvantaDebugLog

} // namespace orvanta
