/*
 * Runs the orvanta program as a child process on an XTestSession display and checks its `windows`
 * and `capture` commands end to end: the listing lines, the PNG written and its pixels, the exit
 * status, and the error messages for unknown, oversized and hidden windows. Each run points
 * DISPLAY at the test server and gathers both output streams into one string.
 */
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "tests/capture/e2e/XTestSession.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvanta {
namespace {

using testing::TestWindow;
using testing::XTestSession;

// status stays -1 unless the process is waited on.
struct CommandRun {
    int status = -1;
    std::string output;
};

// Reads standard output to its end, then standard error, then waits; the exit code comes from that
// wait.
CommandRun runOrvanta(const XTestSession& session, std::vector<std::string> arguments) {
    ChildProcess process(ChildProcess::Options{.executable = orvanta::test::orvantaProgram(),
                                               .arguments = std::move(arguments),
                                               .extraEnvironment = {{"DISPLAY", session.display()}},
                                               .pipeStdin = false,
                                               .pipeStdout = true,
                                               .pipeStderr = true});
    // Standard output, then standard error: the commands write a line or two.
    std::string output;
    char buffer[4096];
    for (int fd : {process.stdoutFd(), process.stderrFd()})
        for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
            output.append(buffer, std::size_t(count));
    return {ChildProcess::exitCode(process.wait()), output};
}

TEST(CaptureCommands, WindowsListsTargetsAndCaptureWritesAPng) {
    XTestSession session;
    TestWindow slides(session, {"Quarterly Slides", "slides,Impress", 640, 480, ""});
    TestWindow narrow(session, {"Narrow", "narrow,Narrow", 150, 400, ""});

    // The window manager lists a window shortly after mapping it.
    const std::string line = std::to_string(slides.id()) + "\tImpress - Quarterly Slides\n";
    CommandRun windows;
    // Reruns the command until the listing holds slides' line, as "<id>\tImpress - Quarterly
    // Slides".
    EXPECT_TRUE(testing::waitUntil([&] {
        windows = runOrvanta(session, {"windows"});
        return windows.output.find(line) != std::string::npos;
    })) << windows.output;
    EXPECT_EQ(windows.status, 0);
    // The 150-wide window is too narrow to offer, so its ID appears nowhere in the output.
    EXPECT_EQ(windows.output.find(std::to_string(narrow.id())), std::string::npos);

    testing::TempDirectory folder;
    std::string file = (folder / "slides.png").string();
    CommandRun capture =
        runOrvanta(session, {"capture", "--window", std::to_string(slides.id()), "--out", file});
    ASSERT_EQ(capture.status, 0);
    // On success the command prints the file path, a tab and the captured size.
    EXPECT_EQ(capture.output, file + "\t640x480\n");
    auto image = PngCodec::decode(file);
    ASSERT_TRUE(image);
    // The test window's top-left quadrant is red and its bottom-right white; pixels hold blue,
    // green, red, alpha in that order.
    EXPECT_EQ(image->pixel(100, 100), (Image::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(600, 400), (Image::Pixel{255, 255, 255, 255}));

    // An ID with no open window exits 1 with a message; capture without --window exits 2.
    CommandRun unknown = runOrvanta(session, {"capture", "--window", "12345"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output, "orvanta: window 12345 is not an open window\n");
    EXPECT_EQ(runOrvanta(session, {"capture"}).status, 2);
}

TEST(CaptureCommands, AWindowWithoutAPictureIsExplained) {
    XTestSession session;
    TestWindow huge(session, {"Huge", "huge,Huge", 400, 300, ""});
    TestWindow hidden(session, {"Hidden", "hidden,Hidden", 400, 300, ""});
    // Window managers keep new windows within the screen; a program can still resize.
    ChildProcess resize(ChildProcess::Options{
        .executable = "/usr/bin/xdotool",
        .arguments = {"windowsize", std::to_string(huge.id()), "32000", "4000"},
        .extraEnvironment = {{"DISPLAY", session.display()}},
        .pipeStdin = false,
        .pipeStdout = false,
        .pipeStderr = false});
    ASSERT_EQ(ChildProcess::exitCode(resize.wait()), 0);
    // Moving the window to workspace 1 takes it off screen.
    hidden.command("desktop 1");

    const std::string hugeID = std::to_string(huge.id()), hiddenID = std::to_string(hidden.id());
    const struct {
        std::string windowID, output;
    } cases[] = {
        {hugeID, "orvanta: window " + hugeID +
                     " is 32000 x 4000 pixels, too large to capture (at most 64 million "
                     "pixels)\n"},
        {hiddenID, "orvanta: window " + hiddenID +
                       " is not on screen (minimized or on another workspace); show it and "
                       "try again\n"},
    };
    // The window manager carries out the resize and the move a moment after they are asked.
    testing::TempDirectory folder;
    for (const auto& c : cases) {
        CommandRun capture;
        // Retries for up to 30 seconds until the message reflects the window manager's change.
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                // A picture taken before the change goes to a folder of its own.
                capture = runOrvanta(session, {"capture", "--window", c.windowID, "--out",
                                               (folder / "early.png").string()});
                return capture.output == c.output;
            },
            30.0))
            << capture.output;
        EXPECT_EQ(capture.status, 1);
    }
}

} // namespace
} // namespace orvanta
