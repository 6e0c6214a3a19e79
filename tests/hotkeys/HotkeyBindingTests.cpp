/*
 * Table-driven checks of HotkeyBinding. parse accepts modifier names in any case, order and
 * spacing, and it normalises the key name. It refuses text that cannot be grabbed. text and
 * spokenName write a binding back with its modifiers in one fixed order.
 */
#include "Orvanta/hotkeys/HotkeyBinding.hpp"

#include <gtest/gtest.h>

namespace orvanta::hotkeys {
namespace {

// Modifiers are bit flags OR-ed together, so "Alt + Super" and "Super+Alt" give the same binding.
constexpr std::uint8_t superAlt = HotkeyBinding::super | HotkeyBinding::alt;

TEST(HotkeyBindingTest, ParsesCombinationsIgnoringCaseAndSpaces) {
    struct Case {
        const char* text;
        HotkeyBinding expected;
    };
    const Case cases[] = {
        {"Super+Alt+D", {superAlt, "D"}},
        {"super+alt+d", {superAlt, "D"}},
        {" Alt + Super + up ", {superAlt, "Up"}},
        {"Ctrl+Shift+F12", {HotkeyBinding::control | HotkeyBinding::shift, "F12"}},
        {"Control+7", {HotkeyBinding::control, "7"}},
        {"Super+Alt+Right", {superAlt, "Right"}},
    };
    for (const Case& c : cases) {
        auto parsed = HotkeyBinding::parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(HotkeyBindingTest, RejectsWhatCannotBeGrabbed) {
    // These fail for several reasons: no key, no modifier, an empty side of '+', an unknown key or
    // modifier name, or a repeated modifier. F13, F0 and the zero-padded F01 also fail, as does a
    // non-ASCII key.
    for (const char* text : {"", "D", "Super+", "+D", "Super+Alt+", "Super+Alt+Enter", "Meta+Alt+D",
                             "Super+Super+D", "Super+Alt+DD", "Super+Alt+F13", "Super+Alt+F0",
                             "Super+Alt+F01", "Super+Alt+é", "Super+Alt++"})
        EXPECT_FALSE(HotkeyBinding::parse(text)) << text;
}

TEST(HotkeyBindingTest, WritesTheSettingAndTheSpokenForm) {
    HotkeyBinding up{superAlt, "Up"};
    EXPECT_EQ(up.text(), "Super+Alt+Up");
    EXPECT_EQ(up.spokenName(), "Super Alt Up Arrow");
    HotkeyBinding all{HotkeyBinding::shift | HotkeyBinding::control | superAlt, "F3"};
    // Output always lists Super, Control, Alt, Shift in that order, whatever order the flags were
    // combined in.
    EXPECT_EQ(all.text(), "Super+Control+Alt+Shift+F3");
    EXPECT_EQ(all.spokenName(), "Super Control Alt Shift F3");
    // Parsing the written text yields the same binding, so a saved setting reads back unchanged.
    EXPECT_EQ(HotkeyBinding::parse(all.text()), all);
}

} // namespace
} // namespace orvanta::hotkeys
