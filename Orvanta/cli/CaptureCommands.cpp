/*
 * Implements the windows and capture subcommands over the platform's window capture. Listing
 * prints each target's ID and menu title, separated by a tab, or only the remembered target when
 * the desktop does the choosing. Capture starts the frame source on a target built from the given
 * ID and polls for a frame for up to five seconds. It then writes the frame as PNG and prints the
 * file name and size. When no frame arrives, noPictureReason looks the window up in the window
 * list to say why.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/capture/DesktopWindowChoice.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace orvanta::cli {
namespace {

void reportUnavailable(const app::WindowCapture& capture) {
    // Falls back to a generic phrase when the frame source recorded no error.
    std::cerr << "orvanta: " << capture.frameSource->lastError().value_or("Capture unavailable")
              << "\n";
}

// What is known of a window that gave no picture, in words.
std::string noPictureReason(const app::WindowCapture& capture, const std::string& windowID) {
    const std::string window = "window " + windowID;
    std::vector<WindowRecord> records;
    // A failed listing leaves the list empty, so the reason becomes "not an open window".
    try {
        records = capture.windows->listWindows();
    } catch (const OrvantaError&) {
    }
    for (const WindowRecord& record : records) {
        // IDs are compared as decimal text, so the argument must match exactly: "0042" never
        // matches window 42.
        if (std::to_string(record.windowID) != windowID)
            continue;
        if (!record.isOnScreen)
            return window + " is not on screen (minimized or on another workspace); show it "
                            "and try again";
        // The values are widened to 64 bits before multiplying, so width times height cannot
        // overflow.
        const auto width = std::uint64_t(record.frame.width);
        const auto height = std::uint64_t(record.frame.height);
        if (width * height > capture.maximumPixels)
            return window + " is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, too large to capture (at most 64 million pixels)";
        return window + " gave no picture within 5 seconds";
    }
    return window + " is not an open window";
}

} // namespace

int runWindowsCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    if (!arguments.empty()) {
        std::cerr << "Usage: orvanta windows\n";
        return 2;
    }
    const app::WindowCapture capture = platform.openWindowCapture();
    // A fallback reason is only reported, and the listing still runs.
    if (capture.fallbackReason)
        std::cerr << "orvanta: " << *capture.fallbackReason << "\n";
    try {
        const auto targets = capture.frameSource->availableTargets();
        if (capture.desktopChoosesWindow()) {
            // The desktop shows no list; only the remembered choice can be named.
            std::cout << DesktopWindowChoice::windowsListedByDesktopSentence << "\n";
            for (const CaptureTarget& target : targets)
                if (target.id == DesktopWindowChoice::rememberedTargetID)
                    std::cout << target.id << "\t" << target.menuTitle() << " (remembered)\n";
            return 0;
        }
        for (const CaptureTarget& target : targets)
            std::cout << target.id << "\t" << target.menuTitle() << "\n";
    } catch (const OrvantaError&) {
        reportUnavailable(capture);
        return 1;
    }
    return 0;
}

int runCaptureCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    std::string windowID, output;
    bool valid = true;
    for (std::size_t i = 0; valid && i < arguments.size(); ++i) {
        // An option missing its value, or any other word, ends the loop as invalid. Repeating an
        // option keeps its last value.
        if (arguments[i] == "--window" && i + 1 < arguments.size())
            windowID = arguments[++i];
        else if (arguments[i] == "--out" && i + 1 < arguments.size())
            output = arguments[++i];
        else
            valid = false;
    }
    if (!valid || windowID.empty()) {
        std::cerr << "Usage: orvanta capture --window ID [--out FILE.png]\n";
        return 2;
    }
    // For example, --window 42 with no --out writes orvanta-window-42.png in the current
    // directory.
    if (output.empty())
        output = "orvanta-window-" + windowID + ".png";

    const app::WindowCapture capture = platform.openWindowCapture();
    WindowCaptureFrameSource& source = *capture.frameSource;
    std::optional<CapturedFrame> frame;
    try {
        // Any window can be captured by its ID, also one the window menu would not offer.
        source.start(CaptureTarget{.id = windowID, .appName = "", .title = "", .isOnScreen = true});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 20 ms and stops at the first frame or at the deadline, so a window that
        // never draws costs about five seconds.
        while (!(frame = source.latestFrame()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.stop();
    } catch (const OrvantaError&) {
        // When the source recorded no error, the failure is explained from the window list;
        // otherwise the source's own error is shown.
        if (!source.lastError())
            std::cerr << "orvanta: " << noPictureReason(capture, windowID) << "\n";
        else
            reportUnavailable(capture);
        return 1;
    }
    if (!frame) {
        std::cerr << "orvanta: " << noPictureReason(capture, windowID) << "\n";
        return 1;
    }
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // encodePng runs only when open succeeded, and a failing close also counts as a failed write.
    bool written = fd >= 0 && platform.encodePng(frame->image, fd);
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        std::cerr << "orvanta: cannot write " << output << "\n";
        return 1;
    }
    std::cout << output << "\t" << frame->image.width() << "x" << frame->image.height() << "\n";
    return 0;
}

} // namespace orvanta::cli
