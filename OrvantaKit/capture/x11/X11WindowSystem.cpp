#include "OrvantaKit/capture/x11/X11WindowSystem.hpp"

#include "OrvantaKit/capture/x11/CompoundText.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"
#include "OrvantaKit/capture/x11/X11WindowStream.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace orvanta::x11 {
namespace {

// A text property as UTF-8, by its type: STRING is Latin-1 (ICCCM), COMPOUND_TEXT is
// decoded, and anything else (UTF8_STRING, or a type the client made up) is taken as
// UTF-8 with what is not UTF-8 replaced.
std::string textPropertyToUTF8(X11Session& session, xcb_atom_t type, std::string_view bytes) {
    if (type == XCB_ATOM_STRING)
        return text::latin1ToUTF8(bytes);
    if (type != XCB_NONE && type == session.compoundTextAtom())
        return compoundTextToUTF8(bytes);
    return text::validUTF8(bytes);
}

// WM_CLASS is Latin-1 by the rules, but many clients write UTF-8 there: UTF-8 that
// decodes stays as it is, anything else is read as Latin-1.
std::string classNameToUTF8(const char* name) {
    std::string_view bytes(name);
    if (text::validUTF8(bytes) == bytes)
        return std::string(bytes);
    return text::latin1ToUTF8(bytes);
}

WindowType windowTypeOf(xcb_ewmh_connection_t* ewmh, const xcb_ewmh_get_atoms_reply_t& types) {
    for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
        xcb_atom_t atom = types.atoms[i];
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_DOCK)
            return WindowType::dock;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_DESKTOP)
            return WindowType::desktop;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION)
            return WindowType::notification;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR)
            return WindowType::toolbar;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_MENU ||
            atom == ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
            atom == ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU)
            return WindowType::menu;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_SPLASH)
            return WindowType::splash;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_DIALOG)
            return WindowType::dialog;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_UTILITY)
            return WindowType::utility;
        if (atom == ewmh->_NET_WM_WINDOW_TYPE_NORMAL)
            return WindowType::normal;
    }
    return WindowType::normal;
}

struct WindowCookies {
    xcb_window_t window;
    xcb_get_property_cookie_t wmClass, netName, wmName, state, type;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_window_attributes_cookie_t attributes;
};

} // namespace

X11WindowSystem::X11WindowSystem(std::string displayName, LogFunction log)
    : displayName_(std::move(displayName)), log_(std::move(log)) {
    if (!log_)
        log_ = [](const std::string& line) { OrvantaDebugLog::record(line); };
}

X11WindowSystem::~X11WindowSystem() = default;

X11Session& X11WindowSystem::sessionLocked() {
    if (session_ && session_->hasError())
        session_.reset(); // the server went away; try a fresh connection
    if (!session_) {
        try {
            session_ = std::make_unique<X11Session>(displayName_);
        } catch (const std::runtime_error& error) {
            failLocked(error.what());
        }
    }
    return *session_;
}

void X11WindowSystem::failLocked(const std::string& reason) {
    if (reason != lastError_)
        log_("captureUnavailable reason=" + reason);
    lastError_ = reason;
    throw OrvantaError::captureUnavailable();
}

std::optional<std::string> X11WindowSystem::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<std::uint32_t> X11WindowSystem::processIDOfWindow(std::uint32_t windowID) {
    std::lock_guard lock(mutex_);
    try {
        X11Session& session = sessionLocked();
        std::uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(session.ewmh(), xcb_ewmh_get_wm_pid(session.ewmh(), windowID),
                                      &pid, nullptr) &&
            pid != 0)
            return pid;
    } catch (const OrvantaError&) {
        // No display: the window's process cannot be known.
    }
    return std::nullopt;
}

std::vector<WindowRecord> X11WindowSystem::listWindows() {
    std::lock_guard lock(mutex_);
    return listWindowsLocked();
}

std::vector<WindowRecord> X11WindowSystem::listWindowsLocked() {
    X11Session& session = sessionLocked();
    if (auto problem = session.windowManagerProblem())
        failLocked(*problem);
    xcb_ewmh_connection_t* ewmh = session.ewmh();
    xcb_connection_t* connection = session.connection();
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(
            ewmh, xcb_ewmh_get_client_list(ewmh, session.screenNumber()), &clients, nullptr))
        failLocked("The window manager publishes no client list (_NET_CLIENT_LIST).");

    // Every request goes out before any reply is read: one round trip for the lot.
    std::vector<WindowCookies> cookies;
    for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
        xcb_window_t window = clients.windows[i];
        cookies.push_back(
            {window, xcb_icccm_get_wm_class(connection, window), xcb_ewmh_get_wm_name(ewmh, window),
             xcb_icccm_get_wm_name(connection, window), xcb_ewmh_get_wm_state(ewmh, window),
             xcb_ewmh_get_wm_window_type(ewmh, window), xcb_get_geometry(connection, window),
             xcb_get_window_attributes(connection, window)});
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);

    std::vector<WindowRecord> windows;
    for (const WindowCookies& c : cookies) {
        WindowRecord record;
        record.windowID = c.window;
        xcb_icccm_get_wm_class_reply_t wmClass;
        if (xcb_icccm_get_wm_class_reply(connection, c.wmClass, &wmClass, nullptr)) {
            if (wmClass.class_name)
                record.applicationName = classNameToUTF8(wmClass.class_name);
            if (wmClass.instance_name)
                record.bundleIdentifier = classNameToUTF8(wmClass.instance_name);
            xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        }
        xcb_ewmh_get_utf8_strings_reply_t netName;
        if (xcb_ewmh_get_wm_name_reply(ewmh, c.netName, &netName, nullptr)) {
            record.title = text::validUTF8(std::string_view(netName.strings, netName.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
        }
        xcb_icccm_get_text_property_reply_t wmName;
        if (xcb_icccm_get_wm_name_reply(connection, c.wmName, &wmName, nullptr)) {
            if (!record.title)
                record.title = textPropertyToUTF8(session, wmName.encoding,
                                                  std::string_view(wmName.name, wmName.name_len));
            xcb_icccm_get_text_property_reply_wipe(&wmName);
        }
        xcb_ewmh_get_atoms_reply_t state;
        if (xcb_ewmh_get_wm_state_reply(ewmh, c.state, &state, nullptr)) {
            for (std::uint32_t i = 0; i < state.atoms_len; ++i)
                if (state.atoms[i] == ewmh->_NET_WM_STATE_HIDDEN)
                    record.isOnScreen = false;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        xcb_ewmh_get_atoms_reply_t types;
        if (xcb_ewmh_get_wm_window_type_reply(ewmh, c.type, &types, nullptr)) {
            record.windowType = windowTypeOf(ewmh, types);
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        // A window on another workspace is unmapped (or its frame is): nothing can be
        // captured until it is shown, so it is not on screen either.
        if (auto* attributes = xcb_get_window_attributes_reply(connection, c.attributes, nullptr)) {
            if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                record.isOnScreen = false;
            std::free(attributes);
        }
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, c.geometry, nullptr);
        if (!geometry)
            continue; // the window closed while we were asking
        record.frame = Size{double(geometry->width), double(geometry->height)};
        std::free(geometry);
        windows.push_back(std::move(record));
    }
    if (session.hasError())
        failLocked("The connection to the X display was lost.");
    lastError_.reset();
    return windows;
}

std::unique_ptr<WindowStream> X11WindowSystem::startStream(std::uint32_t windowID,
                                                           const StreamConfiguration& configuration,
                                                           StreamHandlers handlers) {
    std::lock_guard lock(mutex_);
    try {
        auto stream =
            X11WindowStream::start(displayName_, windowID, configuration, std::move(handlers));
        lastError_.reset();
        return stream;
    } catch (const std::runtime_error& error) {
        failLocked(error.what());
    }
}

std::vector<WindowListEntry> X11WindowSystem::onScreenWindows() {
    std::lock_guard lock(mutex_);
    std::vector<WindowListEntry> entries;
    try {
        for (const WindowRecord& window : listWindowsLocked()) {
            if (!window.isOnScreen)
                continue;
            entries.push_back({window.applicationName, window.title, window.windowLayer(),
                               std::int64_t(window.windowID)});
        }
    } catch (const OrvantaError&) {
        return {};
    }
    return entries;
}

bool X11WindowSystem::activateWindow(std::int64_t number) {
    std::lock_guard lock(mutex_);
    try {
        X11Session& session = sessionLocked();
        auto window = xcb_window_t(number);
        // Source indication 2 (a pager or similar tool): window managers honour it
        // without focus-stealing prevention, and de-iconify the window first.
        xcb_ewmh_request_change_active_window(session.ewmh(), session.screenNumber(), window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                              XCB_NONE);
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(session.connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(session.connection());
        return !session.hasError();
    } catch (const OrvantaError&) {
        return false;
    }
}

bool X11WindowSystem::isAvailable() {
    std::lock_guard lock(mutex_);
    try {
        X11Session& session = sessionLocked();
        if (auto problem = session.windowManagerProblem())
            failLocked(*problem);
        if (auto problem = session.compositeProblem())
            failLocked(*problem);
        return true;
    } catch (const OrvantaError&) {
        return false;
    }
}

} // namespace orvanta::x11
