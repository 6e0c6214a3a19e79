#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::testing {

// Collects log lines from any thread.
class RecordingLog {
  public:
    void record(const std::string& line);
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    std::size_t count(const std::string& line) const;
    // Lines that start with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;

    // A log function recording here; the log must outlive it.
    std::function<void(const std::string&)> function() {
        return [this](const std::string& line) { record(line); };
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace orvanta::testing
