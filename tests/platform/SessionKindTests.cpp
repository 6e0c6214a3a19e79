/*
 * Tests sessionKind: a session type of x11 or wayland decides outright; any other or unset type
 * falls back to Wayland only when the display value is non-empty, and otherwise to X11.
 */
#include "Orvanta/platform/SessionKind.hpp"

#include <gtest/gtest.h>

namespace orvanta::platform {
namespace {

TEST(SessionKindTest, TheSessionTypeWinsElseAWaylandDisplayDecides) {
    struct Case {
        const char* xdgSessionType;
        const char* waylandDisplay;
        SessionKind expected;
    };
    const Case cases[] = {
        {"x11", nullptr, SessionKind::x11},
        {"x11", "wayland-0", SessionKind::x11},
        {"wayland", nullptr, SessionKind::wayland},
        {nullptr, "wayland-0", SessionKind::wayland},
        {"tty", "wayland-0", SessionKind::wayland},
        {"tty", nullptr, SessionKind::x11},
        {nullptr, "", SessionKind::x11},
        {nullptr, nullptr, SessionKind::x11},
    };
    // Each failure message names the case, showing "(unset)" for a null value.
    for (const Case& c : cases)
        EXPECT_EQ(sessionKind(c.xdgSessionType, c.waylandDisplay), c.expected)
            << (c.xdgSessionType ? c.xdgSessionType : "(unset)") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
}

} // namespace
} // namespace orvanta::platform
