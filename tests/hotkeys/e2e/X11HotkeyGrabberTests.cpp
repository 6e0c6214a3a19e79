/*
 * End-to-end tests of X11HotkeyGrabber in a test X session with no window manager. A Client opens
 * its own xcb connection, and a grabber grabs the default bindings on that client's root window.
 * xdotool then sends real key presses, and pressedActions maps each event arriving on the
 * connection through actionForEvent. grab returns the bindings it could not take, which is how
 * keys held by another client show up. freeForOthers grabs from a second connection to tell
 * whether a grabber has let its keys go.
 */
#include "Orvanta/hotkeys/x11/X11HotkeyGrabber.hpp"

#include "OrvantaKit/core/ChildProcess.hpp"
#include "tests/capture/e2e/XTestSession.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace orvanta::hotkeys::x11 {
namespace {

using testing::XTestSession;

// One X client of the test: its own connection and the root window.
struct Client {
    explicit Client(const std::string& display)
        : connection(xcb_connect(display.c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    // Closing the connection ends every grab made on it.
    ~Client() { xcb_disconnect(connection); }

    // The actions of the grabbed key presses that arrive within `timeoutSeconds`.
    std::vector<HotkeyAction> pressedActions(const X11HotkeyGrabber& grabber,
                                             double timeoutSeconds = 3.0) {
        std::vector<HotkeyAction> actions;
        testing::waitUntil(
            [&] {
                // xcb allocates each polled event with malloc, so each is released with free
                // whether or not it maps to an action.
                while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                    if (auto action = grabber.actionForEvent(event))
                        actions.push_back(*action);
                    std::free(event);
                }
                // Returning false keeps waitUntil polling for the whole timeout, so every press
                // that arrives in that time is collected.
                return false;
            },
            timeoutSeconds);
        return actions;
    }

    xcb_connection_t* connection;
    xcb_window_t root;
};

void xdotool(const XTestSession& session, std::vector<std::string> arguments) {
    ChildProcess process(ChildProcess::Options{.executable = "/usr/bin/xdotool",
                                               .arguments = std::move(arguments),
                                               .extraEnvironment = {{"DISPLAY", session.display()}},
                                               .pipeStdin = false,
                                               .pipeStdout = false,
                                               .pipeStderr = false});
    ASSERT_EQ(process.wait(), 0);
}

// A round trip: every request sent before it has been handled.
void sync(xcb_connection_t* connection) {
    // The reply is discarded; only the round trip matters.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // The result is 0 when no keycode produces the keysym. The caller owns the returned array and
    // frees it.
    xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

// Every action's default, in table order, without going through any settings store.
std::vector<HotkeyAssignment> defaults() {
    std::vector<HotkeyAssignment> keys;
    for (HotkeyAction action : allHotkeyActions)
        keys.push_back({action, HotkeyTable::defaultBinding(action)});
    return keys;
}

// Whether another client could grab Super+Alt+`key` on this display now.
bool freeForOthers(const XTestSession& session, const std::string& key) {
    Client other(session.display());
    X11HotkeyGrabber grabber(other.connection, other.root);
    HotkeyBinding binding = *HotkeyBinding::parse("Super+Alt+" + key);
    // An empty result means the probe grab succeeded. The probe's grabber and connection end when
    // the function returns.
    return grabber.grab({{HotkeyAction::describe, binding}}).empty();
}

class X11HotkeyGrabberTest : public ::testing::Test {
  protected:
    // No window manager runs, so no other client holds keys unless a test grabs them.
    XTestSession session{XTestSession::WindowManager::none};
};

TEST_F(X11HotkeyGrabberTest, PressesOfEveryKeyArriveWithAndWithoutLocks) {
    Client client(session.display());
    X11HotkeyGrabber grabber(client.connection, client.root);
    EXPECT_TRUE(grabber.grab(defaults()).empty());

    // super+alt+z has no binding and alt+d lacks Super, so neither yields an action.
    xdotool(session, {"key", "super+alt+d", "super+alt+x", "super+alt+Up", "super+alt+Down",
                      "super+alt+h", "super+alt+z", "alt+d"});
    EXPECT_EQ(client.pressedActions(grabber),
              (std::vector<HotkeyAction>{HotkeyAction::describe, HotkeyAction::silence,
                                         HotkeyAction::faster, HotkeyAction::slower,
                                         HotkeyAction::shortcuts}));

    // The presses run with NumLock on, then both locks on, then CapsLock only. The last press
    // turns CapsLock off again. The grabs must match with these lock modifiers set.
    xdotool(session, {"key", "Num_Lock"});
    xdotool(session, {"key", "super+alt+d"});
    xdotool(session, {"key", "Caps_Lock"});
    xdotool(session, {"key", "super+alt+t"});
    xdotool(session, {"key", "Num_Lock"});
    xdotool(session, {"key", "super+alt+q"});
    xdotool(session, {"key", "Caps_Lock"});
    EXPECT_EQ(client.pressedActions(grabber),
              (std::vector<HotkeyAction>{HotkeyAction::describe, HotkeyAction::transcript,
                                         HotkeyAction::question}));
}

TEST_F(X11HotkeyGrabberTest, KeysHeldByAnotherClientAreReportedAndTheRestStillWork) {
    Client other(session.display());
    // The other program holds Super+Alt+M outright, and Super+Alt+D only with NumLock on:
    // a key that fails with NumLock on is a taken key too.
    X11HotkeyGrabber otherGrabber(other.connection, other.root);
    auto describe = *HotkeyBinding::parse("Super+Alt+D");
    auto menu = *HotkeyBinding::parse("Super+Alt+M");
    ASSERT_TRUE(otherGrabber.grab({{HotkeyAction::menu, menu}}).empty());
    // A raw grab bypasses the grabber to hold only one modifier combination. Keysym 'd' works
    // because Latin-1 keysyms equal their character codes.
    xcb_grab_key(other.connection, 0, other.root, XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_2,
                 keycodeOf(other.connection, 'd'), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // The round trip makes sure the other client's grabs exist before the second client tries its
    // own.
    sync(other.connection);

    Client client(session.display());
    X11HotkeyGrabber grabber(client.connection, client.root);
    // The taken bindings come back in table order, describe before menu.
    EXPECT_EQ(grabber.grab(defaults()), (std::vector<HotkeyBinding>{describe, menu}));

    xdotool(session, {"key", "super+alt+d", "super+alt+a", "super+alt+m", "super+alt+q"});
    // Only A and Q arrive; the D and M presses go to the other client.
    EXPECT_EQ(
        client.pressedActions(grabber),
        (std::vector<HotkeyAction>{HotkeyAction::toggleAutoDescribe, HotkeyAction::question}));
}

TEST_F(X11HotkeyGrabberTest, EndingTheGrabberReleasesEveryKey) {
    {
        Client client(session.display());
        X11HotkeyGrabber grabber(client.connection, client.root);
        ASSERT_TRUE(grabber.grab(defaults()).empty());
        // While the grabber holds its keys, another client cannot take D or Down.
        EXPECT_FALSE(freeForOthers(session, "D"));
        EXPECT_FALSE(freeForOthers(session, "Down"));
        // Grabbing again releases the earlier set first: no key of its own is "taken".
        EXPECT_TRUE(grabber.grab(defaults()).empty());
    }
    // Released by the grabber itself, not by the connection closing: the client stays.
    Client client(session.display());
    {
        X11HotkeyGrabber grabber(client.connection, client.root);
        ASSERT_TRUE(grabber.grab(defaults()).empty());
    }
    // The round trip makes sure the ungrab requests have reached the server before the probes.
    sync(client.connection);
    EXPECT_TRUE(freeForOthers(session, "D"));
    EXPECT_TRUE(freeForOthers(session, "Up"));
}

} // namespace
} // namespace orvanta::hotkeys::x11
