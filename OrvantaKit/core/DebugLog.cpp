#include "OrvantaKit/core/DebugLog.hpp"

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

DebugLog::DebugLog(std::shared_ptr<SettingsStore> settings, std::filesystem::path file,
                   std::uintmax_t maximumBytes)
    : settings_(std::move(settings)), file_(std::move(file)), maximumBytes_(maximumBytes),
      queue_(std::make_unique<SerialQueue>("com.orvanta.debug-log")) {}

bool DebugLog::isEnabled(const SettingsStore& settings) {
    return settings.flag(defaultsKey);
}

std::string DebugLog::formatLine(double unixSeconds, const std::string& message) {
    double whole = std::floor(unixSeconds);
    int millis = int((unixSeconds - whole) * 1000.0);
    if (millis > 999)
        millis = 999;
    std::time_t seconds = std::time_t(whole);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return std::string(stamp) + " " + text::replacingLineFeeds(message) + "\n";
}

void DebugLog::record(const std::string& message) {
    if (!settings_ || !isEnabled(*settings_))
        return;
    // The time is taken when the line is written, as the log always has done.
    queue_->async([this, message] { write(formatLine(systemNow(), message)); });
}

void DebugLog::flush() {
    queue_->sync([] {});
}

void DebugLog::write(const std::string& line) {
    std::error_code error;
    paths::createPrivateDirectory(file_.parent_path(), error);
    if (error)
        return;
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // A log written by an earlier version may still be readable by others.
    if ((info.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    if (std::uintmax_t(info.st_size) + line.size() > maximumBytes_ && info.st_size > 0) {
        ::close(fd);
        const std::filesystem::path older = file_.string() + ".1";
        if (::rename(file_.c_str(), older.c_str()) != 0)
            return;
        fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
}

namespace OrvantaDebugLog {

DebugLog& standard() {
    // Lives until the process exits so lines recorded during shutdown are still written.
    static DebugLog* log = new DebugLog(SettingsStore::standard(), paths::debugLogFile());
    return *log;
}

void record(const std::string& message) {
    standard().record(message);
}

} // namespace OrvantaDebugLog

} // namespace orvanta
