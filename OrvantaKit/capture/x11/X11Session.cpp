#include "OrvantaKit/capture/x11/X11Session.hpp"

#include <xcb/composite.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace orvanta::x11 {

X11Session::X11Session(const std::string& displayName) {
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    connection_ = xcb_connect(name, &screenNumber_);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        std::string shown = name ? name : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        throw std::runtime_error(shown.empty()
                                     ? "No X display is set (DISPLAY is empty), so windows "
                                       "cannot be listed or captured."
                                     : "Cannot connect to the X display " + shown + ".");
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber_ && screens.rem; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    static constexpr std::string_view compoundText = "COMPOUND_TEXT";
    auto compoundTextCookie =
        xcb_intern_atom(connection_, 0, std::uint16_t(compoundText.size()), compoundText.data());
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    if (auto* reply = xcb_intern_atom_reply(connection_, compoundTextCookie, nullptr)) {
        compoundTextAtom_ = reply->atom;
        std::free(reply);
    }
    ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
    if (!ewmhReady_) {
        xcb_disconnect(connection_);
        throw std::runtime_error("The X server did not answer the window-manager atom requests.");
    }
}

X11Session::~X11Session() {
    if (ewmhReady_)
        xcb_ewmh_connection_wipe(&ewmh_); // also frees the connection's atom list, not the link
    if (connection_)
        xcb_disconnect(connection_);
}

std::optional<std::string> X11Session::windowManagerProblem() {
    const std::string missing = "No EWMH window manager is running on this display, so the "
                                "list of windows is unavailable.";
    xcb_window_t check = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root_), &check, nullptr))
        return missing;
    xcb_window_t self = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &self, nullptr) ||
        self != check)
        return missing;
    return std::nullopt;
}

std::optional<std::string> X11Session::compositeProblem() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection_, &xcb_composite_id);
    const std::string missing = "The X server has no Composite extension (0.2 or later), so "
                                "window pictures cannot be captured.";
    if (!extension || !extension->present)
        return missing;
    std::unique_ptr<xcb_composite_query_version_reply_t, decltype(&std::free)> version(
        xcb_composite_query_version_reply(connection_,
                                          xcb_composite_query_version(connection_, 0, 4), nullptr),
        &std::free);
    if (!version || (version->major_version == 0 && version->minor_version < 2))
        return missing;
    return std::nullopt;
}

} // namespace orvanta::x11
