#pragma once

#include "OrvantaKit/core/ChildProcess.hpp"
#include "tests/support/TempDirectory.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

// A private PulseAudio server with null sinks on a socket in a fresh temporary folder.
// Points this process's PULSE_SERVER at it; stops it when destroyed.
class PulseTestServer {
  public:
    // Sink names; the first is the default. Descriptions are "Orvanta Test <name>".
    explicit PulseTestServer(const std::vector<std::string>& sinks);
    ~PulseTestServer();

    bool isRunning() const { return running_; }
    const std::string& failure() const { return failure_; }
    // The environment a client of this server needs.
    std::map<std::string, std::string> environment() const;
    // Runs pactl with `arguments` against this server; true on success.
    bool pactl(const std::vector<std::string>& arguments) const;

  private:
    TempDirectory folder_;
    std::unique_ptr<ChildProcess> server_;
    bool running_ = false;
    std::string failure_;
};

// Records a sink's monitor as 44.1 kHz stereo float through parec.
class MonitorRecorder {
  public:
    MonitorRecorder(const PulseTestServer& server, const std::string& sink);
    ~MonitorRecorder();
    // Stops recording and returns the interleaved samples.
    std::vector<float> finish();

  private:
    std::size_t recordedBytes();

    std::unique_ptr<ChildProcess> process_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<char> bytes_;
    std::chrono::steady_clock::time_point started_;
};

// What a recording holds, channel by channel.
struct ChannelLevels {
    double leftRms = 0;
    double rightRms = 0;
    float peak = 0;
};
ChannelLevels measure(const std::vector<float>& stereo);
// Seconds of 10 ms windows whose RMS exceeds `threshold` (either channel).
double activeSeconds(const std::vector<float>& stereo, double threshold = 0.01);

// Runs a program with extra environment; returns its exit code, fills its standard error.
int runProgram(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string* standardError,
               std::string* standardOutput = nullptr);

} // namespace orvanta::testing
