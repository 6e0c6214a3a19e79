/*
 * Tests the X11 capture stack against a real X server from XTestSession: which windows are listed
 * and how they are named, how titles and class names in several encodings arrive as UTF-8, what
 * pixels a capture holds, hide and show reports, scaling, the size of the shared segment, a window
 * closing, and the reasons given without a window manager or display. Changes made by window
 * commands take effect on the server a moment later, so each check polls with waitUntil. One test
 * calls compoundTextToUTF8 directly on byte strings no server is needed for.
 */
#include "OrvantaKit/capture/x11/CompoundText.hpp"
#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"
#include "OrvantaKit/capture/x11/X11FrameSource.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "tests/capture/e2e/XTestSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {
namespace {

using testing::TestWindow;
using testing::waitUntil;
using testing::XTestSession;

// Lists afresh on each call and matches the decimal form of the ID; nullopt when the window is not
// listed.
std::optional<CaptureTarget> findTarget(X11FrameSource& source, std::uint32_t id) {
    for (const CaptureTarget& target : source.availableTargets())
        if (target.id == std::to_string(id))
            return target;
    return std::nullopt;
}

// Starts capturing, saying why when it cannot.
void startCapture(X11FrameSource& source, std::uint32_t id) {
    // The window manager lists a window shortly after mapping it.
    std::optional<CaptureTarget> target;
    // Assigns inside the lambda so the found target outlives the wait; the source's last error
    // explains a window that never shows up.
    ASSERT_TRUE(waitUntil([&] { return (target = findTarget(source, id)).has_value(); }))
        << source.lastError().value_or("");
    // A start failure becomes a test failure with the source's reason; since FAIL only returns
    // from this function, callers wrap it in ASSERT_NO_FATAL_FAILURE.
    try {
        source.start(*target);
    } catch (const OrvantaError&) {
        FAIL() << "capture unavailable: " << source.lastError().value_or("");
    }
}

// False until a frame exists and is large enough to hold the point, so polling on a small or
// missing frame is harmless.
bool frameShows(X11FrameSource& source, int x, int y, Image::Pixel colour) {
    auto frame = source.latestFrame();
    return frame && x < frame->image.width() && y < frame->image.height() &&
           frame->image.pixel(x, y) == colour;
}

// Pixels are blue, green, red, alpha, so red has 255 in the third place; a fill of FFFF00 later
// reads as {0, 255, 255, 255}.
const Image::Pixel red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255},
    white{255, 255, 255, 255};

TEST(X11Capture, ListsWindowsWithTitlesLeavingOutNarrowDockAndOwnWindows) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    TestWindow slides(session, {"Quarterly Slides", "slides,Impress", 640, 480, ""});
    // 199 wide, one below the picker's minimum side.
    TestWindow narrow(session, {"Narrow", "narrow,Narrow", 199, 400, ""});
    TestWindow dock(session, {"Dock", "dock,Dock", 400, 400, "dock"});
    TestWindow own(session, {"Transcript", "orvanta,Orvanta", 400, 400, ""});
    TestWindow minimised(session, {"Notes", "notes,Notes", 500, 300, ""});
    // Waits until the window is listed before minimizing it, so the window manager has it mapped
    // first.
    ASSERT_TRUE(waitUntil([&] { return findTarget(source, minimised.id()).has_value(); }));
    minimised.command("minimize");

    std::vector<CaptureTarget> targets;
    ASSERT_TRUE(waitUntil([&] {
        // A snapshot of the whole listing, kept to check the order once notes reads as minimized.
        targets = source.availableTargets();
        auto notes = findTarget(source, minimised.id());
        return notes && !notes->isOnScreen;
    }));
    auto listed = findTarget(source, slides.id());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->menuTitle(), "Impress - Quarterly Slides");
    EXPECT_EQ(findTarget(source, minimised.id())->menuTitle(), "Notes - Notes (minimized)");
    // A window on another workspace gives no frames until it is shown: not on screen.
    TestWindow elsewhere(session, {"Chat", "chat,Chat", 500, 300, ""});
    ASSERT_TRUE(waitUntil([&] {
        auto chat = findTarget(source, elsewhere.id());
        return chat && chat->isOnScreen;
    }));
    // A window on another workspace is not on screen, and its menu title carries the same
    // "(minimized)" mark.
    elsewhere.command("desktop 1");
    EXPECT_TRUE(waitUntil([&] {
        auto chat = findTarget(source, elsewhere.id());
        return chat && chat->menuTitle() == "Chat - Chat (minimized)";
    }));
    // The narrow window, the dock-type window and the one of class orvanta are never listed.
    EXPECT_FALSE(findTarget(source, narrow.id()));
    EXPECT_FALSE(findTarget(source, dock.id()));
    EXPECT_FALSE(findTarget(source, own.id()));
    // Larger windows come first.
    EXPECT_EQ(targets.front().id, std::to_string(slides.id()));

    // A renamed window shows its new title in a later listing.
    slides.command("title Renamed Slides");
    EXPECT_TRUE(waitUntil([&] {
        auto renamed = findTarget(source, slides.id());
        return renamed && renamed->title == "Renamed Slides";
    }));
}

// Two lowercase hex digits per byte, high half first; used to pass raw property bytes to the
// window and to print failing inputs.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Titles and class names as other programs set them, read from a real X server: every
// one arrives as UTF-8, converted where its type says how, replaced where it is broken.
TEST(X11Capture, TitlesAndClassNamesOfAnyEncodingArriveAsUTF8) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    TestWindow window(session, {"Start", "start,Start", 640, 480, ""});
    ASSERT_TRUE(waitUntil([&] { return findTarget(source, window.id()).has_value(); }));
    // The UTF-8 sequence that broken input is replaced with.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        std::string title;
        std::string application;
    } cases[] = {
        {"_NET_WM_NAME that is not UTF-8",
         {"property _NET_WM_NAME UTF8_STRING " + hex("Bad \xff\xfe title")},
         "Bad " + r + r + " title",
         "Start"},
        {"Latin-1 COMPOUND_TEXT WM_NAME of an older client",
         {"property _NET_WM_NAME none", "property WM_NAME COMPOUND_TEXT " + hex("Pr\xe4sentation")},
         "Pr\xC3\xA4sentation",
         "Start"},
        {"COMPOUND_TEXT switching to Cyrillic and back",
         {"property _NET_WM_NAME none",
          "property WM_NAME COMPOUND_TEXT " + hex("\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2\x1b-A \xe4")},
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC3\xA4",
         "Start"},
        {"COMPOUND_TEXT with Japanese and a UTF-8 segment",
         {"property _NET_WM_NAME none",
          "property WM_NAME COMPOUND_TEXT " +
              hex("\x1b$)B\xc6\xfc\xcb\xdc \x1b%G\xe2\x82\xac\x1b%@")},
         "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC",
         "Start"},
        {"STRING WM_NAME is Latin-1",
         {"property _NET_WM_NAME none", "property WM_NAME STRING " + hex("Pr\xe4sentation")},
         "Pr\xC3\xA4sentation",
         "Start"},
        {"UTF8_STRING WM_NAME that is not UTF-8",
         {"property _NET_WM_NAME none", "property WM_NAME UTF8_STRING " + hex("a\xc3(b")},
         "a" + r + "(b",
         "Start"},
        {"class names in Latin-1 and in UTF-8",
         {"property WM_CLASS STRING " + hex(std::string("pr\xe4s\0Pr\xc3\xa4s\0", 12))},
         "a" + r + "(b",
         "Pr\xC3\xA4s"},
        {"a class name in Latin-1",
         {"property WM_CLASS STRING " + hex(std::string("pr\xe4s\0Pr\xe4s\0", 10))},
         "a" + r + "(b",
         "Pr\xC3\xA4s"},
    };
    // Commands accumulate across cases on the same window, so the class-name cases still expect
    // the title left by the UTF8_STRING case before them; the application comes from the second,
    // NUL-separated WM_CLASS field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& command : c.commands)
            window.command(command);
        std::optional<CaptureTarget> target;
        EXPECT_TRUE(waitUntil([&] {
            target = findTarget(source, window.id());
            return target && target->title == c.title && target->appName == c.application;
        })) << (target ? target->menuTitle() : "not listed");
    }
}

// Compound Text that no well-behaved client writes: cut escapes, sets nobody reads,
// extended segments longer than the text. Nothing is lost beyond the broken part.
TEST(CompoundText, BrokenTextDecodesToValidUTF8) {
    // Each broken piece gives the replacement sequence or nothing, and the text around it still
    // decodes: a cut escape yields an empty string, direction markers are dropped, and an extended
    // segment whose length runs past the end is still decoded.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"\x1b-A\xe4\x1b(B!", "\xC3\xA4!"},
        {"\x1b-Z\xe4x", r + "x"},                              // unknown 96-set
        {"\x1b$(Z\x30\x30", r + r},                            // unknown 94^2-set
        {"\x1b$)B\xc6", r},                                    // half a pair
        {"\x1b", ""},                                          // cut escape
        {"\x1b%G\xff\x1b%@ok", r + "ok"},                      // bad UTF-8 segment
        {"\x1b%/1\x80\x88utf-8\x02\xc3\xa4ok", "\xC3\xA4ok"},  // extended segment
        {"\x1b%/1\xff\xffiso8859-15\x02\xa4", "\xE2\x82\xAC"}, // length past the end
        {"a\x9b"
         "1]b\x9b]c",
         "abc"},                                // direction
        {"\x85", r},                            // C1
        {"\x1b-F\xc1\xe2", "\xCE\x91\xCE\xB2"}, // Greek
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11::compoundTextToUTF8(c.bytes), c.expected) << hex(c.bytes);
}

// The test window draws four quadrants: red top-left, green top-right, blue bottom-left, white
// bottom-right.
TEST(X11Capture, CapturedFrameShowsTheDrawnPatternAndFollowsChanges) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    TestWindow window(session, {"Pattern", "pattern,Pattern", 400, 300, ""});
    ASSERT_NO_FATAL_FAILURE(startCapture(source, window.id()));
    ASSERT_TRUE(waitUntil([&] { return frameShows(source, 50, 50, red); }));
    auto frame = source.latestFrame();
    EXPECT_EQ(frame->image.width(), 400);
    EXPECT_EQ(frame->image.height(), 300);
    EXPECT_EQ(frame->image.pixel(350, 50), green);
    EXPECT_EQ(frame->image.pixel(50, 250), blue);
    EXPECT_EQ(frame->image.pixel(350, 250), white);

    // Recolours the window; the wait proves later frames replace the first one.
    window.command("fill FFFF00");
    EXPECT_TRUE(waitUntil([&] {
        return frameShows(source, 50, 50, Image::Pixel{0, 255, 255, 255});
    }));
    // stop drops the kept frame.
    source.stop();
    EXPECT_FALSE(source.latestFrame());
}

// A minimised window, or one on another workspace, gives no pictures: the source says
// it is hidden, and shown again once restored, when pictures come again.
TEST(X11Capture, HidingAndShowingTheWindowAreReported) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    // Reports are guarded by the mutex, since the callback and the test's reads of the vector can
    // come from different threads.
    std::mutex mutex;
    std::vector<bool> reports;
    source.setOnShownChanged([&](bool shown) {
        std::lock_guard lock(mutex);
        reports.push_back(shown);
    });
    auto reported = [&] {
        std::lock_guard lock(mutex);
        return reports;
    };
    TestWindow window(session, {"Slides", "slides,Slides", 400, 300, ""});
    ASSERT_NO_FATAL_FAILURE(startCapture(source, window.id()));
    // Right after start the visible window counts as shown.
    EXPECT_TRUE(source.isCaptureShown());
    ASSERT_TRUE(waitUntil([&] { return frameShows(source, 50, 50, red); }));

    window.command("minimize");
    ASSERT_TRUE(waitUntil([&] { return !source.isCaptureShown(); }));
    window.command("restore");
    ASSERT_TRUE(waitUntil([&] { return source.isCaptureShown(); }));
    window.command("fill FFFF00");
    EXPECT_TRUE(waitUntil([&] {
        return frameShows(source, 50, 50, Image::Pixel{0, 255, 255, 255});
    }));
    window.command("desktop 1");
    ASSERT_TRUE(waitUntil([&] { return !source.isCaptureShown(); }));
    // The start itself is not reported: only minimize, restore and the workspace move, in that
    // order.
    EXPECT_EQ(reported(), (std::vector<bool>{false, true, false}));

    // A capture that starts on a hidden window knows it at once.
    source.stop();
    // Starting on a window already on another workspace reports it hidden without waiting for a
    // change.
    ASSERT_NO_FATAL_FAILURE(startCapture(source, window.id()));
    EXPECT_FALSE(source.isCaptureShown());
}

TEST(X11Capture, WindowWiderThan1920IsScaledDown) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    // 2000 wide is scaled by 1920 / 2000 = 0.96, so 900 high becomes 864.
    TestWindow wide(session, {"Wide", "wide,Wide", 2000, 900, ""});
    ASSERT_NO_FATAL_FAILURE(startCapture(source, wide.id()));
    ASSERT_TRUE(waitUntil([&] { return frameShows(source, 100, 100, red); }));
    auto frame = source.latestFrame();
    EXPECT_EQ(frame->image.width(), 1920);
    EXPECT_EQ(frame->image.height(), 864);
    // Near the scaled bottom-right corner the white quadrant remains.
    EXPECT_EQ(frame->image.pixel(1900, 800), white);
}

// A window made large once and then small again: the shared segment (held in our
// process and in the X server) shrinks with it instead of staying at its largest.
TEST(X11Capture, TheSharedSegmentShrinksWhenTheWindowDoes) {
    XTestSession session;
    TestWindow window(session, {"Growing", "growing,Growing", 640, 480, ""});
    x11::X11Session connection(session.display());
    // Uses the grabber directly on its own connection to read the size of its shared segment.
    x11::X11FrameGrabber grabber(connection, window.id());
    auto grabbedAt = [&](int width, int height) {
        return waitUntil([&] {
            auto image = grabber.grab();
            // A grab at width x height needs at least width x height x 4 bytes: 36000000 for 3000
            // x 3000.
            return image && grabber.sharedMemoryBytes() >= std::size_t(width) * height * 4;
        });
    };
    window.command("resize 3000x3000");
    ASSERT_TRUE(grabbedAt(3000, 3000));
    // Whether shared memory is used is read after a grab has been made.
    if (!grabber.usesSharedMemory())
        GTEST_SKIP() << "the X server offers no shared memory";
    window.command("resize 800x600");
    ASSERT_TRUE(waitUntil([&] {
        // After shrinking to 800 x 600 the segment must drop to at most twice 1920000 bytes, while
        // staying large enough for one frame.
        return grabber.grab() && grabber.sharedMemoryBytes() <= std::size_t(2 * 800 * 600 * 4);
    })) << grabber.sharedMemoryBytes();
    EXPECT_GE(grabber.sharedMemoryBytes(), std::size_t(800 * 600 * 4));
}

TEST(X11Capture, ClosingTheWindowEndsCaptureOnce) {
    XTestSession session;
    X11FrameSource source("orvanta", session.display());
    std::atomic<int> ended{0};
    source.setOnCaptureEnded([&] { ++ended; });
    TestWindow window(session, {"Closing", "closing,Closing", 400, 300, ""});
    ASSERT_NO_FATAL_FAILURE(startCapture(source, window.id()));
    ASSERT_TRUE(waitUntil([&] { return source.latestFrame().has_value(); }));
    window.command("close");
    ASSERT_TRUE(waitUntil([&] { return ended.load() > 0; }));
    // Waits 1.5 seconds for any second report before checking it fired only once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ended.load(), 1);
    EXPECT_FALSE(source.latestFrame());
    // Once closed, the window is no longer listed, so starting on it throws.
    EXPECT_THROW(
        source.start(CaptureTarget{std::to_string(window.id()), "Closing", "Closing", true}),
        OrvantaError);
}

TEST(X11Capture, WithoutAWindowManagerListingFailsWithAReason) {
    XTestSession session(XTestSession::WindowManager::none);
    std::vector<std::string> log;
    // Every log line the window system writes is collected here.
    auto system = std::make_shared<x11::X11WindowSystem>(
        session.display(), [&](const std::string& line) { log.push_back(line); });
    X11FrameSource source(system, "orvanta");
    EXPECT_THROW(source.availableTargets(), OrvantaError);
    EXPECT_NE(source.lastError().value_or("").find("No EWMH window manager"), std::string::npos);
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests that the only log line starts with the reason.
    EXPECT_EQ(log[0].rfind("captureUnavailable reason=No EWMH window manager", 0), 0u);
    EXPECT_FALSE(system->isAvailable());
}

TEST(X11Capture, WithoutADisplayListingFailsWithAReason) {
    // No X server answers at this display, so the connection itself fails and the reason names the
    // display.
    X11FrameSource source("orvanta", ":79.7"); // no such screen anywhere
    EXPECT_THROW(source.availableTargets(), OrvantaError);
    EXPECT_NE(source.lastError().value_or("").find("Cannot connect to the X display :79.7"),
              std::string::npos);
}

} // namespace
} // namespace orvanta
