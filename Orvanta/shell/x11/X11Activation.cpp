#include "Orvanta/shell/x11/X11Activation.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>

namespace orvanta::shell::x11 {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void requestActivation(const QWidget& window) {
    if (window.windowHandle())
        requestActivation(static_cast<std::uint32_t>(window.winId()));
}

std::uint32_t activeWindow() {
    xcb_connection_t* connection = qtConnection();
    if (!connection)
        return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto cookie =
        xcb_get_property(connection, 0, screen->root, internAtom(connection, "_NET_ACTIVE_WINDOW"),
                         XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    std::uint32_t window = 0;
    if (xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return window;
}

void requestActivation(std::uint32_t windowId) {
    xcb_connection_t* connection = qtConnection();
    if (!connection || windowId == 0)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!connection || !screen)
        return;

    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    // Source 2 ("pager"): the request follows the user's own action (a menu choice, a
    // hot key, `orvanta ctl`), which may have reached Orvanta without any X event, so
    // there is no event time to give; window managers honour a pager's request at the
    // current time instead of holding it back as focus stealing.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = 0;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

} // namespace orvanta::shell::x11
