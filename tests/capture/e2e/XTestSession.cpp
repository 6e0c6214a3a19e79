/*
 * Starts a private Xvfb server on the first display from :71 to :79 that has no lock file,
 * optionally runs openbox on it, and on destruction stops both with SIGTERM, falling back to
 * SIGKILL after five seconds. TestWindow runs the test client program as a child on that display,
 * with stdin and stdout piped. It reads the client's "window <id>" line, then trades one command
 * line for one reply through a buffered line reader bounded by a deadline. The windows connect to
 * the session's display, so they rely on its server still running.
 */
#include "tests/capture/e2e/XTestSession.hpp"

#include "OrvantaKit/capture/x11/X11Session.hpp"
#include "tests/support/TestPaths.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orvanta::testing {
namespace {

// Returns the first whitespace-separated token of /tmp/.X<n>-lock, the PID the X server wrote
// there, or an empty string when the file is missing or unreadable.
std::string lockOwner(int display) {
    std::ifstream lock("/tmp/.X" + std::to_string(display) + "-lock");
    std::string pid;
    lock >> pid;
    return pid;
}

} // namespace

XTestSession::XTestSession(WindowManager windowManager) {
    // The loop ends as soon as server_ is set; a display whose lock already exists is skipped, and
    // a server that is not ready within ten seconds is stopped before the next number is tried.
    for (int number = 71; number <= 79 && !server_; ++number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        std::string display = ":" + std::to_string(number);
        auto server = std::make_unique<ChildProcess>(ChildProcess::Options{
            .executable = "/usr/bin/Xvfb",
            .arguments = {display, "-nolisten", "tcp", "-screen", "0", "2400x1300x24", "-noreset"},
            .extraEnvironment = {},
            .pipeStdin = false,
            .pipeStdout = false,
            .pipeStderr = false});
        // Ready when our server owns the display's lock and answers.
        bool ready = waitUntil(
            [&] {
                // Matching the lock's PID to our child rules out a display another server took
                // between the existence check and our start; a child that has already exited is
                // never ready.
                if (server->tryWait() || lockOwner(number) != std::to_string(server->pid()))
                    return false;
                // Opening a connection proves the server answers; the session constructor throws
                // runtime_error while it does not.
                try {
                    x11::X11Session probe(display);
                    return true;
                } catch (const std::runtime_error&) {
                    return false;
                }
            },
            10.0);
        if (ready) {
            server_ = std::move(server);
            display_ = display;
        } else {
            stopProcess(server);
        }
    }
    if (!server_)
        throw std::runtime_error("no free X display among :71-:79");
    // With none, the session is a bare server with no window manager.
    if (windowManager == WindowManager::none)
        return;
    windowManager_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .executable = "/usr/bin/openbox",
        .arguments = {"--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
        .extraEnvironment = {{"DISPLAY", display_}},
        .pipeStdin = false,
        .pipeStdout = false,
        .pipeStderr = false});
    // Polls for up to ten seconds until this connection reports no window manager problem.
    x11::X11Session session(display_);
    if (!waitUntil([&] { return !session.windowManagerProblem(); }, 10.0))
        throw std::runtime_error("openbox did not start on " + display_);
}

XTestSession::~XTestSession() {
    // The window manager is stopped before the server it is connected to.
    stopProcess(windowManager_);
    stopProcess(server_);
}

void XTestSession::stopProcess(std::unique_ptr<ChildProcess>& process) {
    if (!process)
        return;
    process->signal(SIGTERM);
    // Polls for five seconds for the process to exit, sends SIGKILL if it has not, and reaps it
    // either way with wait.
    if (!waitUntil([&] { return process->tryWait().has_value(); }, 5.0))
        process->signal(SIGKILL);
    process->wait();
    // Leaves the pointer null, so a second call returns at once.
    process.reset();
}

TestWindow::TestWindow(const XTestSession& session, const Options& options) {
    std::vector<std::string> arguments = {
        "--title", options.title,
        "--class", options.wmClass,
        "--size",  std::to_string(options.width) + "x" + std::to_string(options.height)};
    if (!options.type.empty()) {
        arguments.push_back("--type");
        arguments.push_back(options.type);
    }
    // Stdout is piped to read the window id and the replies, and stdin to send commands.
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.executable = orvanta::test::x11TestClient(),
                              .arguments = arguments,
                              .extraEnvironment = {{"DISPLAY", session.display()}},
                              .pipeStdin = true,
                              .pipeStdout = true,
                              .pipeStderr = false});
    std::string line = readLine(10.0);
    if (line.rfind("window ", 0) != 0)
        throw std::runtime_error("test client did not start: " + line);
    // For example "window 2097153" yields 2097153, parsed after the seven-character prefix.
    id_ = std::uint32_t(std::stoul(line.substr(7)));
}

TestWindow::~TestWindow() {
    // Closing stdin makes the client's read return zero, after which it exits.
    process_->closeStdin(); // the client exits at the end of its input
    if (!waitUntil([&] { return process_->tryWait().has_value(); }, 5.0))
        process_->signal(SIGKILL);
    process_->wait();
}

void TestWindow::command(const std::string& line) {
    process_->writeToStdin(line + "\n");
    std::string answer = readLine(10.0);
    // Any other answer, including readLine's timeout and exit markers, throws with both the
    // command and the answer.
    if (answer != "ok")
        throw std::runtime_error("test client did not carry out '" + line + "': " + answer);
}

std::string TestWindow::readLine(double timeoutSeconds) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        // A complete line already in buffer_ is returned first, and any bytes after it stay for
        // the next call.
        auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Timeout and end of output come back as marker strings rather than exceptions, so callers
        // can compare them as text.
        if (left.count() <= 0)
            return "(timed out)";
        pollfd fd{process_->stdoutFd(), POLLIN, 0};
        // A poll timeout or error loops back to recheck the deadline.
        if (::poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[256];
        ssize_t count = ::read(process_->stdoutFd(), chunk, sizeof chunk);
        // End of file or a read error means the client is gone.
        if (count <= 0)
            return "(client exited)";
        buffer_.append(chunk, std::size_t(count));
    }
}

} // namespace orvanta::testing
