#include "tests/support/RecordingLog.hpp"

#include <algorithm>

namespace orvanta::testing {

void RecordingLog::record(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> RecordingLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool RecordingLog::contains(const std::string& line) const {
    return count(line) > 0;
}

std::size_t RecordingLog::count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count(lines_.begin(), lines_.end(), line));
}

std::vector<std::string> RecordingLog::linesStartingWith(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

} // namespace orvanta::testing
