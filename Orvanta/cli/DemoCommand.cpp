#include "Orvanta/cli/Commands.hpp"
#include "Orvanta/cli/WatchRun.hpp"

#include "OrvantaBuildConfig.hpp"
#include "OrvantaKit/core/ChildProcess.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

namespace orvanta::cli {
namespace {

namespace fs = std::filesystem;

constexpr double slideIntervalSeconds = 15;
constexpr double startupTimeoutSeconds = 15;

// One line from `fd` (without its line feed), or nothing within the time.
std::optional<std::string> readLine(int fd, double timeoutSeconds) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, int(left.count())) <= 0)
            return std::nullopt;
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

fs::path programDirectory() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

// Next to this program when installed, else in the build tree's demo folder.
fs::path demoWindowProgram() {
    const fs::path here = programDirectory();
    for (const fs::path& candidate :
         {here / "orvanta-demo-window", here / "demo" / "orvanta-demo-window"})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

std::vector<std::string> demoSlides() {
    for (const fs::path& folder : {fs::path(build::installDataDir()) / "demo-slides",
                                   fs::path(build::sourceDemoSlidesDir())}) {
        std::error_code error;
        std::vector<std::string> slides;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".png")
                slides.push_back(entry.path().string());
        if (!slides.empty()) {
            std::sort(slides.begin(), slides.end());
            return slides;
        }
    }
    return {};
}

// The processes the demo starts, stopped in reverse order when it ends.
struct DemoProcesses {
    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<ChildProcess> window;

    void stop() {
        for (auto* process : {&window, &windowManager, &server})
            if (*process) {
                (*process)->signal(SIGTERM);
                (*process)->wait();
                process->reset();
            }
    }
    ~DemoProcesses() { stop(); }
};

// False when the window manager ended or did not announce itself in time.
bool waitForWindowManager(const app::PlatformServices& platform, const std::string& display,
                          ChildProcess& manager) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(startupTimeoutSeconds));
    while (std::chrono::steady_clock::now() < deadline && !manager.tryWait()) {
        try {
            if (!platform.windowManagerProblem(display))
                return true;
        } catch (const std::exception&) {
            // the server refused the connection; try again
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

enum class DisplayStart { started, windowManagerMissing, failed };

// A private X server and window manager; sets DISPLAY for this process.
DisplayStart startPrivateDisplayOnce(const app::PlatformServices& platform,
                                     DemoProcesses& processes) {
    ChildProcess::Options server;
    server.executable = "/usr/bin/Xvfb";
    // The server picks a free display itself and names it on its standard output.
    server.arguments = {"-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"};
    server.pipeStdin = false;
    server.pipeStderr = true;
    try {
        processes.server = std::make_unique<ChildProcess>(server);
    } catch (const std::exception& error) {
        std::cerr << "orvanta: cannot start Xvfb: " << error.what() << "\n";
        return DisplayStart::failed;
    }
    auto number = readLine(processes.server->stdoutFd(), startupTimeoutSeconds);
    if (!number || number->empty()) {
        std::cerr << "orvanta: Xvfb did not start\n";
        return DisplayStart::failed;
    }
    const std::string display = ":" + *number;
    ::setenv("DISPLAY", display.c_str(), 1);
    std::cerr << "orvanta: started a private X server on " << display << "\n";

    ChildProcess::Options manager;
    manager.executable = "/usr/bin/openbox";
    manager.arguments = {"--sm-disable"};
    manager.pipeStdin = false;
    // Its messages (some on standard output) must not mix with the transcript entries.
    manager.pipeStdout = true;
    manager.pipeStderr = true;
    try {
        processes.windowManager = std::make_unique<ChildProcess>(manager);
    } catch (const std::exception& error) {
        std::cerr << "orvanta: cannot start openbox: " << error.what() << "\n";
        return DisplayStart::failed;
    }
    // A window mapped while openbox is still starting is never managed (it misses both
    // openbox's scan of existing windows and the map request), so it would never be
    // listed: open the demo window only once the window manager has announced itself.
    if (!waitForWindowManager(platform, display, *processes.windowManager)) {
        std::cerr << "orvanta: openbox did not start on " << display << "\n";
        return DisplayStart::windowManagerMissing;
    }
    return DisplayStart::started;
}

// Now and then a window manager started beside other X servers never comes up; a new
// server and window manager do.
bool startPrivateDisplay(const app::PlatformServices& platform, DemoProcesses& processes) {
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        switch (startPrivateDisplayOnce(platform, processes)) {
        case DisplayStart::started:
            return true;
        case DisplayStart::failed:
            return false;
        case DisplayStart::windowManagerMissing:
            processes.stop();
            ::unsetenv("DISPLAY");
        }
    }
    return false;
}

// Waits until the window manager lists the window, so the watch can find it.
bool waitForListing(const app::PlatformServices& platform, const std::string& windowID) {
    const auto frameSource = platform.openWindowCapture().frameSource;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            for (const CaptureTarget& target : frameSource->availableTargets())
                if (target.id == windowID)
                    return true;
        } catch (const std::exception&) {
            // the window manager may not be up yet
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

} // namespace

int runDemoCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    std::optional<double> seconds;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        char* end = nullptr;
        double value = i + 1 < arguments.size() ? std::strtod(arguments[i + 1].c_str(), &end) : 0;
        if (arguments[i] != "--seconds" || !end || *end != '\0' || !std::isfinite(value) ||
            value <= 0) {
            std::cerr << "Usage: orvanta demo [--seconds N]\n";
            return 2;
        }
        seconds = value;
        ++i;
    }
    const fs::path program = demoWindowProgram();
    const std::vector<std::string> slides = demoSlides();
    if (program.empty() || slides.empty()) {
        std::cerr << "orvanta: the demo window or its slides are missing\n";
        return 1;
    }

    DemoProcesses processes;
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !startPrivateDisplay(platform, processes))
        return 1;

    ChildProcess::Options window;
    window.executable = program.string();
    window.arguments = {"--title", "Orvanta Demo", "--interval",
                        std::to_string(int(slideIntervalSeconds))};
    window.arguments.insert(window.arguments.end(), slides.begin(), slides.end());
    processes.window = std::make_unique<ChildProcess>(window);
    auto shown = readLine(processes.window->stdoutFd(), startupTimeoutSeconds);
    if (!shown || !shown->starts_with("window ")) {
        std::cerr << "orvanta: the demo window did not open\n";
        return 1;
    }
    WatchOptions options;
    options.windowID = shown->substr(7);
    options.autoDescribe = true;
    options.seconds = seconds;
    if (!waitForListing(platform, *options.windowID)) {
        std::cerr << "orvanta: the demo window is not listed by the window manager\n";
        return 1;
    }
    std::cerr << "orvanta: watching the window \"Orvanta Demo\"; slides change every "
              << int(slideIntervalSeconds) << " seconds. Press Ctrl+C to end.\n";
    return runWatch(platform, options);
}

} // namespace orvanta::cli
