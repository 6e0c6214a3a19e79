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

// A null sink of a test server; the description is "Orvanta_Test_<name>".
struct TestSink {
    std::string name;
    int channels = 2;
    std::string channelMap; // pactl's form ("front-left,front-right,..."); empty: the default
};

// Which program serves the PulseAudio protocol.
enum class SoundServerKind { pulseAudio, pipeWire };

// A private sound server with null sinks: PulseAudio itself, or PipeWire with its
// session manager and its PulseAudio server, on a socket in a fresh temporary folder.
// Points this process's PULSE_SERVER at it; stops it when destroyed. It can be killed,
// started again on the same socket, and frozen.
class PulseTestServer {
  public:
    // The first sink is the default.
    explicit PulseTestServer(const std::vector<std::string>& sinks,
                             SoundServerKind kind = SoundServerKind::pulseAudio);
    PulseTestServer(std::vector<TestSink> sinks, SoundServerKind kind);
    ~PulseTestServer();

    bool isRunning() const { return running_; }
    const std::string& failure() const { return failure_; }
    // The environment a client of this server needs.
    std::map<std::string, std::string> environment() const;
    // Runs pactl with `arguments` against this server; true on success.
    bool pactl(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    // Kills every process of the server at once, as a crash would.
    void kill();
    // Starts the server (again) on the same socket with the same sinks; false with
    // failure() when it does not answer.
    bool start();
    // SIGSTOP / SIGCONT to every process of the server.
    void freeze();
    void thaw();

  private:
    std::unique_ptr<ChildProcess> spawn(const std::string& executable,
                                        const std::vector<std::string>& arguments);
    bool waitUntilAnswering();
    bool loadSinks();

    TempDirectory folder_;
    std::vector<TestSink> sinks_;
    SoundServerKind kind_;
    std::vector<std::unique_ptr<ChildProcess>> processes_;
    bool running_ = false;
    std::string failure_;
};

// Records a sink's monitor as 44.1 kHz float through parec: stereo, or the channels of
// `layout` in its own order.
class MonitorRecorder {
  public:
    MonitorRecorder(const PulseTestServer& server, const std::string& sink);
    MonitorRecorder(const PulseTestServer& server, const TestSink& layout);
    ~MonitorRecorder();
    // Stops recording and returns the interleaved samples.
    std::vector<float> finish();

  private:
    std::size_t recordedBytes();

    int channels_;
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
// The levels of the voiced part only: the 10 ms windows whose RMS exceeds `threshold`
// on either channel, so that silence before and after the speech does not count.
ChannelLevels measureVoiced(const std::vector<float>& stereo, double threshold = 0.01);
// Seconds of 10 ms windows whose RMS exceeds `threshold` (either channel).
double activeSeconds(const std::vector<float>& stereo, double threshold = 0.01);
// Seconds from the recording's start to its first 10 ms window above `threshold` on
// any channel; negative when there is none.
double firstVoicedSecond(const std::vector<float>& interleaved, int channels,
                         double threshold = 0.01);
// RMS of each channel of an interleaved recording with `channels` channels.
std::vector<double> channelRms(const std::vector<float>& interleaved, int channels);

// Runs a program with extra environment; returns its exit code, fills its standard error.
int runProgram(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string* standardError,
               std::string* standardOutput = nullptr);

} // namespace orvanta::testing
