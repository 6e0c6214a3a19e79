/*
 * Runs a private sound server for end-to-end speech tests and measures what reaches its null
 * sinks. PulseTestServer spawns either pulseaudio or the chain dbus-daemon, pipewire, wireplumber
 * and pipewire-pulse, each with an environment rooted in its temporary folder. It waits until
 * pactl answers, then loads one null sink per TestSink; kill, freeze and thaw signal every spawned
 * process. MonitorRecorder runs parec on a sink's monitor and gathers raw floats on a reader
 * thread until finish stops it. The free functions turn interleaved samples into RMS levels and
 * voiced time over 10 ms windows.
 */
#include "PulseTestServer.hpp"
#include "tests/support/WaitUntil.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orvanta::testing {
namespace {

// A read error ends the loop just like end of file, so the caller gets whatever arrived before it.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(count));
    return text;
}

// 441 frames at 44100 Hz is 0.01 s, the factor activeSeconds multiplies by and the step of
// firstVoicedSecond's result.
constexpr int windowFrames = 441; // 10 ms at 44.1 kHz

} // namespace

// Returns the child's exit code; when standardError or standardOutput is null, that text is still
// read and then dropped.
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
    // Standard error drains on its own thread while this thread drains standard output, so a child
    // that fills one pipe cannot stall on it; both reads end at end of file, before wait.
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

PulseTestServer::PulseTestServer(const std::vector<std::string>& sinks, SoundServerKind kind)
    : kind_(kind) {
    for (const auto& sink : sinks)
        sinks_.push_back({sink, 2, {}});
    start();
}

PulseTestServer::PulseTestServer(std::vector<TestSink> sinks, SoundServerKind kind)
    : sinks_(std::move(sinks)), kind_(kind) {
    start();
}

// Continues frozen processes first, because a stopped process does not act on SIGTERM until it
// runs again, and wait would hang; PULSE_SERVER, set by start, is removed last.
PulseTestServer::~PulseTestServer() {
    thaw();
    for (auto& process : processes_) {
        process->signal(SIGTERM);
        process->wait();
    }
    ::unsetenv("PULSE_SERVER");
}

// Every server process gets environment() without PULSE_SERVER, so HOME and the XDG folders point
// into the temporary folder; standard input and output are not piped, so nothing here has to drain
// them.
std::unique_ptr<ChildProcess> PulseTestServer::spawn(const std::string& executable,
                                                     const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.extraEnvironment = environment();
    options.extraEnvironment.erase("PULSE_SERVER");
    if (kind_ == SoundServerKind::pulseAudio) // PipeWire's server puts its socket there
        options.extraEnvironment["PULSE_RUNTIME_PATH"] = (folder_ / "runtime").string();
    // A session bus of its own: the session manager needs one, and must not see ours.
    options.extraEnvironment["DBUS_SESSION_BUS_ADDRESS"] =
        "unix:path=" + (folder_ / "runtime" / "bus").string();
    options.pipeStdin = false;
    options.pipeStdout = false;
    return std::make_unique<ChildProcess>(options);
}

namespace {

void waitForSocket(const std::filesystem::path& socket) {
    waitUntil([&] { return std::filesystem::exists(socket); }, 10, 0.02);
}

} // namespace

// Resets running_ and failure_ so that a restart after kill reports afresh; a spawn that throws
// ends it with the exception's text, and every later failure also returns false with failure_ set.
bool PulseTestServer::start() {
    running_ = false;
    failure_.clear();
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    try {
        if (kind_ == SoundServerKind::pulseAudio) {
            // The server stays in the foreground so the spawned process is the one that receives
            // signals, never exits for idleness, skips its default configuration and serves the
            // protocol with anonymous access on the socket environment() names.
            std::vector<std::string> arguments = {
                "-n",
                "--daemonize=no",
                "--exit-idle-time=-1",
                "--system=false",
                "--disable-shm=true",
                "--use-pid-file=false",
                "--log-level=error",
                "-L",
                "module-native-protocol-unix auth-anonymous=1 socket=" +
                    (folder_ / "socket").string()};
            processes_.push_back(spawn("/usr/bin/pulseaudio", arguments));
        } else {
            // Each part starts once the one it needs has its socket (a killed server
            // leaves its sockets behind).
            const auto bus = folder_ / "runtime" / "bus";
            const auto core = folder_ / "runtime" / "pipewire-0";
            std::filesystem::remove(bus);
            std::filesystem::remove(core);
            processes_.push_back(
                spawn("/usr/bin/dbus-daemon",
                      {"--session", "--nofork", "--address=unix:path=" + bus.string()}));
            waitForSocket(bus);
            processes_.push_back(spawn("/usr/bin/pipewire", {}));
            waitForSocket(core);
            // wireplumber and pipewire-pulse are not waited for here: waitUntilAnswering polls
            // pactl until pipewire-pulse serves runtime/pulse/native.
            processes_.push_back(spawn("/usr/bin/wireplumber", {}));
            processes_.push_back(spawn("/usr/bin/pipewire-pulse", {}));
        }
    } catch (const std::exception& error) {
        failure_ = error.what();
        return false;
    }
    ::setenv("PULSE_SERVER", environment().at("PULSE_SERVER").c_str(), 1);
    if (!waitUntilAnswering())
        return false;
    if (!loadSinks()) {
        failure_ = "the null sinks could not be loaded";
        return false;
    }
    running_ = true;
    return true;
}

// Every 100 ms for up to 20 s: a server process that has exited fails the wait at once rather than
// at the deadline; otherwise a successful pactl info means the server answers.
bool PulseTestServer::waitUntilAnswering() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& process : processes_) {
            if (process->tryWait()) {
                failure_ = "the sound server exited at start";
                return false;
            }
        }
        if (pactl({"info"}))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    failure_ = "the sound server did not answer";
    return false;
}

// Loads the sinks in order and stops at the first pactl failure; for example
// TestSink{"orvtest_51", 6, map} becomes sink_name=orvtest_51, channels=6 and channel_map=map. The
// first sink is then made the default.
bool PulseTestServer::loadSinks() {
    for (const auto& sink : sinks_) {
        std::vector<std::string> arguments = {
            "load-module", "module-null-sink", "sink_name=" + sink.name,
            "sink_properties=device.description=Orvanta_Test_" + sink.name,
            "channels=" + std::to_string(sink.channels)};
        if (!sink.channelMap.empty())
            arguments.push_back("channel_map=" + sink.channelMap);
        if (!pactl(arguments))
            return false;
    }
    if (!sinks_.empty() && !pactl({"set-default-sink", sinks_.front().name}))
        return false;
    // PipeWire creates its nodes after the module call returns: wait for the last sink.
    if (sinks_.empty())
        return true;
    auto lastSinkListed = [&] {
        std::string listed;
        return pactl({"list", "short", "sinks"}, &listed) &&
               listed.find(sinks_.back().name) != std::string::npos;
    };
    return waitUntil(lastSinkListed, 10, 0.05);
}

// Kills with SIGKILL and reaps each process, then forgets them so that start spawns new ones;
// folder_ is kept, so the restarted server reuses the same socket and runtime paths.
void PulseTestServer::kill() {
    thaw();
    for (auto& process : processes_) {
        process->signal(SIGKILL);
        process->wait();
    }
    processes_.clear();
    running_ = false;
}

// SIGSTOP cannot be caught, so the server stops answering while its sockets stay open: clients see
// a hang, not a closed connection.
void PulseTestServer::freeze() {
    for (auto& process : processes_)
        process->signal(SIGSTOP);
}

void PulseTestServer::thaw() {
    for (auto& process : processes_)
        process->signal(SIGCONT);
}

// The socket path depends on the server kind, with pipewire-pulse serving runtime/pulse/native
// under XDG_RUNTIME_DIR; HOME and XDG_CONFIG_HOME in the folder keep clients and servers off the
// user's own settings.
std::map<std::string, std::string> PulseTestServer::environment() const {
    std::string socket = kind_ == SoundServerKind::pulseAudio
                             ? (folder_ / "socket").string()
                             : (folder_ / "runtime" / "pulse" / "native").string();
    return {{"PULSE_SERVER", "unix:" + socket},
            {"HOME", folder_.path().string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
}

bool PulseTestServer::pactl(const std::vector<std::string>& arguments, std::string* output) const {
    std::string error;
    return runProgram("/usr/bin/pactl", arguments, environment(), &error, output) == 0;
}

MonitorRecorder::MonitorRecorder(const PulseTestServer& server, const std::string& sink)
    : MonitorRecorder(server, TestSink{sink, 2, {}}) {}

// parec writes raw little-endian 32-bit floats at 44100 Hz with channels_ interleaved; the reader
// thread appends them to bytes_ under mutex_, and started_ marks the time that finish measures
// from.
MonitorRecorder::MonitorRecorder(const PulseTestServer& server, const TestSink& layout)
    : channels_(layout.channels) {
    ChildProcess::Options options;
    options.executable = "/usr/bin/parec";
    options.arguments = {"-d",
                         layout.name + ".monitor",
                         "--format=float32le",
                         "--rate=44100",
                         "--channels=" + std::to_string(layout.channels),
                         "--latency-msec=20",
                         "--raw"};
    if (!layout.channelMap.empty()) // the sink's own order, no remixing
        options.arguments.push_back("--channel-map=" + layout.channelMap);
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
        // Example, stereo, 3.4 s after started_: 44100 × 2 × 4 = 352800 bytes per second and
        // wanted = 3.4 − 0.4 = 3.0 s, so it waits for 1058400 bytes; the 0.4 s is the
        // constructor's settle time, when nothing plays.
        const double bytesPerSecond = 44100.0 * channels_ * sizeof(float);
        const double wanted = duration<double>(steady_clock::now() - started_).count() - 0.4;
        waitUntil([&] { return double(recordedBytes()) / bytesPerSecond >= wanted; }, 6, 0.02);
        // SIGINT asks parec to stop; the reader then reaches end of file, and only after the join
        // is bytes_ read below without the lock.
        process_->signal(SIGINT);
        reader_.join();
        process_->wait();
        process_.reset();
    }
    // Drops a trailing partial float and then a partial frame: 10 floats at 6 channels give 6
    // samples.
    std::vector<float> samples(bytes_.size() / sizeof(float));
    std::memcpy(samples.data(), bytes_.data(), samples.size() * sizeof(float));
    samples.resize(samples.size() - samples.size() % std::size_t(channels_));
    return samples;
}

// Treats the input as interleaved stereo with squares summed in double; peak is the largest
// absolute sample on either channel, an odd last sample is ignored, and empty input gives all
// zeros.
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

namespace {

// Calls `window` with the first sample index of each 10 ms window louder than
// `threshold` on any channel.
template <typename Window>
void forEachVoicedWindow(const std::vector<float>& interleaved, int channels, double threshold,
                         Window window) {
    const std::size_t width = std::size_t(channels);
    const std::size_t frames = interleaved.size() / width;
    // Only whole windows count: 1000 frames give windows at frames 0 and 441, and the last 118
    // frames are ignored. A window is voiced as soon as one channel's RMS exceeds threshold, and
    // later channels are skipped.
    for (std::size_t start = 0; start + windowFrames <= frames; start += windowFrames) {
        bool voiced = false;
        for (std::size_t channel = 0; channel < width && !voiced; ++channel) {
            double sum = 0;
            for (std::size_t i = start; i < start + windowFrames; ++i)
                sum += double(interleaved[i * width + channel]) * interleaved[i * width + channel];
            voiced = std::sqrt(sum / windowFrames) > threshold;
        }
        if (voiced)
            window(start);
    }
}

} // namespace

ChannelLevels measureVoiced(const std::vector<float>& stereo, double threshold) {
    std::vector<float> voiced;
    forEachVoicedWindow(stereo, 2, threshold, [&](std::size_t start) {
        voiced.insert(voiced.end(), stereo.begin() + long(start * 2),
                      stereo.begin() + long((start + windowFrames) * 2));
    });
    return measure(voiced);
}

// Counts voiced windows, consecutive or not, at 0.01 s each: 320 windows give 3.2 s.
double activeSeconds(const std::vector<float>& stereo, double threshold) {
    int active = 0;
    forEachVoicedWindow(stereo, 2, threshold, [&](std::size_t) { ++active; });
    return active * 0.01;
}

// Only the first voiced window is kept, and the result is its starting frame over 44100, so a
// window at frame 44100 gives 1.0 s; -1 stays when no window is voiced.
double firstVoicedSecond(const std::vector<float>& interleaved, int channels, double threshold) {
    double first = -1;
    forEachVoicedWindow(interleaved, channels, threshold, [&](std::size_t start) {
        if (first < 0)
            first = double(start) / 44100.0;
    });
    return first;
}

// Squares are summed per channel over whole frames; a trailing partial frame is ignored, and zero
// frames give 0 for every channel.
std::vector<double> channelRms(const std::vector<float>& interleaved, int channels) {
    std::vector<double> sums(std::size_t(channels), 0.0);
    const std::size_t frames = interleaved.size() / std::size_t(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t channel = 0; channel < sums.size(); ++channel) {
            double sample = interleaved[i * sums.size() + channel];
            sums[channel] += sample * sample;
        }
    }
    for (auto& sum : sums)
        sum = frames ? std::sqrt(sum / double(frames)) : 0.0;
    return sums;
}

} // namespace orvanta::testing
