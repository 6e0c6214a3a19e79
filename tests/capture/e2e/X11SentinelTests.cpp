/*
 * An end-to-end test that opens a window classed like a polkit authentication agent, then an
 * ordinary editor window on top of it, on a private X display. It checks that one scan by the
 * permission dialog sentinel speaks a single announcement quoting the dialog's title. It also
 * checks that the dialog becomes both the active and the topmost client. Two helpers read the
 * window manager's EWMH hints through a separate observer connection, and a second scan checks
 * that nothing more is spoken.
 */
#include "Orvanta/permissions/PermissionDialogSentinel.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"
#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"
#include "tests/capture/e2e/XTestSession.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using testing::TestWindow;
using testing::waitUntil;
using testing::XTestSession;

// Reads _NET_ACTIVE_WINDOW for the observer's screen; if the reply fails, active stays 0, which
// matches no test window id.
xcb_window_t activeWindow(x11::X11Session& session) {
    xcb_window_t active = 0;
    xcb_ewmh_get_active_window_reply(
        session.ewmh(), xcb_ewmh_get_active_window(session.ewmh(), session.screenNumber()), &active,
        nullptr);
    return active;
}

// Takes the last entry of _NET_CLIENT_LIST_STACKING, which EWMH orders bottom to top, and returns
// 0 when the reply fails or the list is empty.
xcb_window_t topmostClient(x11::X11Session& session) {
    xcb_ewmh_get_windows_reply_t stacking;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            session.ewmh(),
            xcb_ewmh_get_client_list_stacking(session.ewmh(), session.screenNumber()), &stacking,
            nullptr))
        return 0;
    xcb_window_t top = stacking.windows_len ? stacking.windows[stacking.windows_len - 1] : 0;
    // The wipe frees the reply's window array, so the top entry is copied out before it.
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    return top;
}

TEST(X11Sentinel, PolkitPromptIsAnnouncedOnceAndRaised) {
    XTestSession session;
    x11::X11Session observer(session.display());
    auto windowSystem = std::make_shared<x11::X11WindowSystem>(session.display());
    std::vector<std::string> spoken;
    permissions::PermissionDialogSentinel sentinel(
        windowSystem, [&](const std::string& text) { spoken.push_back(text); },
        [] { return false; });

    TestWindow prompt(session, {"Authentication Required",
                                "polkit-gnome-authentication-agent-1,"
                                "Polkit-gnome-authentication-agent-1",
                                420, 240, ""});
    // The editor is opened after the prompt so it starts focused and on top; the two asserts below
    // check that starting point, without which raising the prompt would prove nothing.
    TestWindow editor(session, {"Notes", "notes,Notes", 800, 600, ""});
    ASSERT_TRUE(waitUntil([&] { return activeWindow(observer) == editor.id(); }));
    ASSERT_EQ(topmostClient(observer), editor.id());
    // Waits until the window system lists the prompt, so the scan cannot miss it only because the
    // server has not reported it yet.
    ASSERT_TRUE(waitUntil([&] {
        for (const WindowListEntry& window : windowSystem->onScreenWindows())
            if (window.number == std::int64_t(prompt.id()))
                return true;
        return false;
    }));

    sentinel.scan();
    EXPECT_EQ(spoken, (std::vector<std::string>{
                          "A system permission dialog appeared. I have brought it to the front "
                          "of the screen. It says: Authentication Required. Please answer it."}));
    EXPECT_TRUE(waitUntil([&] { return activeWindow(observer) == prompt.id(); }));
    EXPECT_TRUE(waitUntil([&] { return topmostClient(observer) == prompt.id(); }));

    // A second scan while the same dialog is still open must not repeat the announcement.
    sentinel.scan();
    EXPECT_EQ(spoken.size(), 1u);
}

} // namespace
} // namespace orvanta
