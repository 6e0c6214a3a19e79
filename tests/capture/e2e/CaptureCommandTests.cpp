#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "tests/capture/e2e/XTestSession.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvanta {
namespace {

using testing::TestWindow;
using testing::XTestSession;

struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun runOrvanta(const XTestSession& session, std::vector<std::string> arguments) {
    ChildProcess process(ChildProcess::Options{ORVANTA_PROGRAM,
                                               std::move(arguments),
                                               {{"DISPLAY", session.display()}},
                                               false,
                                               true,
                                               false});
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(process.stdoutFd(), buffer, sizeof buffer)) > 0;)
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
    EXPECT_TRUE(testing::eventually([&] {
        windows = runOrvanta(session, {"windows"});
        return windows.output.find(line) != std::string::npos;
    })) << windows.output;
    EXPECT_EQ(windows.status, 0);
    EXPECT_EQ(windows.output.find(std::to_string(narrow.id())), std::string::npos);

    testing::TempDirectory folder;
    std::string file = (folder / "slides.png").string();
    CommandRun capture =
        runOrvanta(session, {"capture", "--window", std::to_string(slides.id()), "--out", file});
    ASSERT_EQ(capture.status, 0);
    EXPECT_EQ(capture.output, file + "\t640x480\n");
    auto image = PngCodec::decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(100, 100), (Image::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(image->pixel(600, 400), (Image::Pixel{255, 255, 255, 255}));

    EXPECT_EQ(runOrvanta(session, {"capture", "--window", "12345"}).status, 1);
    EXPECT_EQ(runOrvanta(session, {"capture"}).status, 2);
}

} // namespace
} // namespace orvanta
