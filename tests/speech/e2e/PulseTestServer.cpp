#include "PulseTestServer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orvanta::testing {
namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(count));
    return text;
}

} // namespace

int runProgram(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string* standardError,
               std::string* standardOutput) {
    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.extraEnvironment = environment;
    options.pipeStdin = false;
    options.pipeStdout = true;
    options.pipeStderr = true;
    ChildProcess child(options);
    std::string error;
    std::thread errors([&] { error = readAll(child.stderrFd()); });
    std::string output = readAll(child.stdoutFd());
    errors.join();
    int status = ChildProcess::exitCode(child.wait());
    if (standardError)
        *standardError = error;
    if (standardOutput)
        *standardOutput = output;
    return status;
}

PulseTestServer::PulseTestServer(const std::vector<std::string>& sinks) {
    std::filesystem::create_directories(folder_ / "runtime");
    ChildProcess::Options options;
    options.executable = "/usr/bin/pulseaudio";
    options.arguments = {"-n",
                         "--daemonize=no",
                         "--exit-idle-time=-1",
                         "--system=false",
                         "--disable-shm=true",
                         "--use-pid-file=false",
                         "--log-level=error",
                         "-L",
                         "module-native-protocol-unix auth-anonymous=1 socket=" +
                             (folder_ / "socket").string()};
    for (const auto& sink : sinks) {
        options.arguments.push_back("-L");
        options.arguments.push_back("module-null-sink sink_name=" + sink +
                                    " sink_properties=device.description=Orvanta_Test_" + sink);
    }
    options.extraEnvironment = {{"HOME", folder_.path().string()},
                                {"PULSE_RUNTIME_PATH", (folder_ / "runtime").string()},
                                {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                                {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
    options.pipeStdin = false;
    options.pipeStdout = false;
    try {
        server_ = std::make_unique<ChildProcess>(options);
    } catch (const std::exception& error) {
        failure_ = error.what();
        return;
    }
    ::setenv("PULSE_SERVER", environment().at("PULSE_SERVER").c_str(), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (server_->tryWait()) {
            failure_ = "pulseaudio exited at start";
            return;
        }
        if (pactl({"info"})) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = "pulseaudio did not answer";
}

PulseTestServer::~PulseTestServer() {
    if (server_) {
        server_->signal(SIGTERM);
        server_->wait();
    }
    ::unsetenv("PULSE_SERVER");
}

std::map<std::string, std::string> PulseTestServer::environment() const {
    return {{"PULSE_SERVER", "unix:" + (folder_ / "socket").string()},
            {"HOME", folder_.path().string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
}

bool PulseTestServer::pactl(const std::vector<std::string>& arguments) const {
    std::string error;
    return runProgram("/usr/bin/pactl", arguments, environment(), &error) == 0;
}

MonitorRecorder::MonitorRecorder(const PulseTestServer& server, const std::string& sink) {
    ChildProcess::Options options;
    options.executable = "/usr/bin/parec";
    options.arguments = {"-d",           sink + ".monitor", "--format=float32le",
                         "--rate=44100", "--channels=2",    "--latency-msec=20",
                         "--raw"};
    options.extraEnvironment = server.environment();
    options.pipeStdin = false;
    process_ = std::make_unique<ChildProcess>(options);
    reader_ = std::thread([this] {
        char buffer[8192];
        ssize_t count;
        while ((count = ::read(process_->stdoutFd(), buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), buffer, buffer + count);
        }
    });
    started_ = std::chrono::steady_clock::now();
    // Let parec connect before anything plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

MonitorRecorder::~MonitorRecorder() {
    finish();
}

std::size_t MonitorRecorder::recordedBytes() {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

std::vector<float> MonitorRecorder::finish() {
    if (process_) {
        // A null sink hands its monitor data over in large blocks when idle: wait until
        // what was played so far has arrived (stopping parec drops what it holds).
        using namespace std::chrono;
        const double bytesPerSecond = 44100.0 * 2 * sizeof(float);
        const double wanted = duration<double>(steady_clock::now() - started_).count() - 0.4;
        const auto deadline = steady_clock::now() + seconds(6);
        while (double(recordedBytes()) / bytesPerSecond < wanted && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(20));
        process_->signal(SIGINT);
        reader_.join();
        process_->wait();
        process_.reset();
    }
    std::vector<float> samples(bytes_.size() / sizeof(float));
    std::memcpy(samples.data(), bytes_.data(), samples.size() * sizeof(float));
    if (samples.size() % 2)
        samples.pop_back();
    return samples;
}

ChannelLevels measure(const std::vector<float>& stereo) {
    ChannelLevels levels;
    double left = 0, right = 0;
    std::size_t frames = stereo.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        left += double(stereo[2 * i]) * stereo[2 * i];
        right += double(stereo[2 * i + 1]) * stereo[2 * i + 1];
        levels.peak =
            std::max({levels.peak, std::fabs(stereo[2 * i]), std::fabs(stereo[2 * i + 1])});
    }
    if (frames) {
        levels.leftRms = std::sqrt(left / double(frames));
        levels.rightRms = std::sqrt(right / double(frames));
    }
    return levels;
}

double activeSeconds(const std::vector<float>& stereo, double threshold) {
    const std::size_t window = 441;
    std::size_t frames = stereo.size() / 2;
    int active = 0;
    for (std::size_t start = 0; start + window <= frames; start += window) {
        std::vector<float> part(stereo.begin() + long(start * 2),
                                stereo.begin() + long((start + window) * 2));
        auto levels = measure(part);
        if (std::max(levels.leftRms, levels.rightRms) > threshold)
            ++active;
    }
    return active * 0.01;
}

} // namespace orvanta::testing
