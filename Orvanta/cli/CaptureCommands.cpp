#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/capture/x11/X11FrameSource.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace orvanta::app {
namespace {

void reportUnavailable(const X11FrameSource& source) {
    std::string reason = source.lastError();
    std::cerr << "orvanta: " << (reason.empty() ? "Capture unavailable" : reason) << "\n";
}

} // namespace

int runWindowsCommand(const Arguments& arguments) {
    if (!arguments.empty()) {
        std::cerr << "Usage: orvanta windows\n";
        return 2;
    }
    X11FrameSource source;
    try {
        for (const CaptureTarget& target : source.availableTargets())
            std::cout << target.id << "\t" << target.menuTitle() << "\n";
    } catch (const OrvantaError&) {
        reportUnavailable(source);
        return 1;
    }
    return 0;
}

int runCaptureCommand(const Arguments& arguments) {
    std::string windowID, output;
    bool valid = true;
    for (std::size_t i = 0; valid && i < arguments.size(); ++i) {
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
    if (output.empty())
        output = "orvanta-window-" + windowID + ".png";

    X11FrameSource source;
    std::optional<CapturedFrame> frame;
    try {
        // Any window can be captured by its ID, also one the window menu would not offer.
        source.start(CaptureTarget{windowID, "", "", true});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(frame = source.latestFrame()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.stop();
    } catch (const OrvantaError&) {
        reportUnavailable(source);
        return 1;
    }
    if (!frame) {
        std::cerr << "orvanta: window " << windowID
                  << " gave no picture within 5 seconds (is it minimised?)\n";
        return 1;
    }
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0 && PngCodec::encode(frame->image, fd);
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        std::cerr << "orvanta: cannot write " << output << "\n";
        return 1;
    }
    std::cout << output << "\t" << frame->image.width() << "x" << frame->image.height() << "\n";
    return 0;
}

} // namespace orvanta::app
