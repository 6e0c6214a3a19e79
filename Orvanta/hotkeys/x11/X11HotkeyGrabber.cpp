/*
 * Turns hot key bindings into passive key grabs on the root window and maps key presses back to
 * their actions. grab() first releases every earlier grab, reads the current NumLock modifier bit,
 * then grabs each binding's keycodes in every NumLock and CapsLock combination. Grabs that succeed
 * are recorded in grabs_, and actionForEvent() matches presses against that list. grabVariants(),
 * ungrabVariants() and releaseAll() all take their combinations from lockVariants(), which depends
 * on numLockMask_, so the mask must not change between a grab and its release.
 */
#include "Orvanta/hotkeys/x11/X11HotkeyGrabber.hpp"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvanta::hotkeys::x11 {
namespace {

// Used only to find which modifier row of the server's map holds NumLock.
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
// The same four bits that modifierMask() can produce; masking a press's state with it drops Lock,
// NumLock and any other modifier before comparing with a grab.
constexpr std::uint16_t bindingModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Letters map to the lowercase keysym ("Q" gives 'q') and digits to their own character code ("5"
// gives '5'). An "F" followed by a number counts up from F1: "F1" gives 0xffbe and "F12" gives
// 0xffbe + 11. Any other name gives 0.
xcb_keysym_t keysymFor(const std::string& key) {
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return xcb_keysym_t(key[0] - 'A' + 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return xcb_keysym_t(key[0]);
    if (key == "Up")
        return 0xff52;
    if (key == "Down")
        return 0xff54;
    if (key == "Left")
        return 0xff51;
    if (key == "Right")
        return 0xff53;
    if (key.size() > 1 && key[0] == 'F')
        return xcb_keysym_t(0xffbe + std::stoi(key.substr(1)) - 1);
    return 0;
}

// Alt is taken as Mod1 and Super as Mod4; HotkeyBinding bits with no case here are dropped.
std::uint16_t modifierMask(std::uint8_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & HotkeyBinding::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotkeyBinding::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotkeyBinding::alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & HotkeyBinding::super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

using KeySymbols = std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)>;

// One keysym can sit on several keycodes, so all of them are returned. The library's array ends at
// XCB_NO_SYMBOL and may be null; it is released with std::free once it has been copied.
std::vector<xcb_keycode_t> keycodesFor(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> result;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    for (xcb_keycode_t* code = codes; code && *code != XCB_NO_SYMBOL; ++code)
        result.push_back(*code);
    std::free(codes);
    return result;
}

// The modifier bit NumLock sets on this server (usually Mod2), found from the
// modifier map.
std::uint16_t findNumLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
    // The reply holds eight rows (Shift, Lock, Control, Mod1 to Mod5) of keycodes_per_modifier
    // keycodes each, and the row index is the bit. For example, a NumLock keycode found in row 4
    // gives 1 << 4 = 0x10. If there is no reply or no NumLock key, the result is 0.
    auto numLockCodes = keycodesFor(symbols, numLockKeysym);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr),
        &std::free);
    if (!reply || numLockCodes.empty())
        return 0;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply.get());
    int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (xcb_keycode_t code : numLockCodes)
                if (map[modifier * perModifier + i] == code)
                    return std::uint16_t(1u << modifier);
    return 0;
}

} // namespace

// The connection is borrowed: it is neither closed nor flushed on destruction except by
// releaseAll().
X11HotkeyGrabber::X11HotkeyGrabber(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {}

X11HotkeyGrabber::~X11HotkeyGrabber() {
    releaseAll();
}

// Replaces all earlier grabs and returns the bindings that could not be grabbed, including keys
// whose name has no keycode. The NumLock bit is read again on each call, so a keymap that changed
// since the last call is taken into account.
std::vector<HotkeyBinding> X11HotkeyGrabber::grab(const std::vector<HotkeyAssignment>& keys) {
    releaseAll();
    KeySymbols symbols(xcb_key_symbols_alloc(connection_), &xcb_key_symbols_free);
    numLockMask_ = findNumLockMask(connection_, symbols.get());
    std::vector<HotkeyBinding> taken;
    for (const HotkeyAssignment& key : keys) {
        std::uint16_t modifiers = modifierMask(key.binding.modifiers);
        auto keycodes = keycodesFor(symbols.get(), keysymFor(key.binding.key));
        // A key with no keycode at all counts as unavailable and ends up in the returned list.
        bool free = !keycodes.empty();
        std::vector<xcb_keycode_t> grabbed;
        for (xcb_keycode_t keycode : keycodes) {
            if (!grabVariants(keycode, modifiers)) {
                free = false;
                break;
            }
            grabbed.push_back(keycode);
        }
        if (!free) {
            // Half a key is no key: let go of the keycodes already held for it.
            for (xcb_keycode_t keycode : grabbed)
                ungrabVariants(keycode, modifiers);
            taken.push_back(key.binding);
            continue;
        }
        for (xcb_keycode_t keycode : grabbed)
            grabs_.push_back({key.action, keycode, modifiers});
    }
    // The ungrab requests sent for failed keys are not checked, so they are only sent to the
    // server here.
    xcb_flush(connection_);
    return taken;
}

std::optional<HotkeyAction> X11HotkeyGrabber::actionForEvent(const void* nativeEvent) const {
    auto* event = static_cast<const xcb_generic_event_t*>(nativeEvent);
    // The high bit of response_type marks an event sent by another client with SendEvent; masking
    // it off lets such presses match as well.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return std::nullopt;
    auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    std::uint16_t modifiers = press->state & bindingModifierMask;
    // The first matching grab wins, so when two actions share a key and modifiers, the earlier
    // assignment is reported.
    for (const Grab& grab : grabs_)
        if (grab.keycode == press->detail && grab.modifiers == modifiers)
            return grab.action;
    return std::nullopt;
}

// Every request is sent before any is checked, so the variants share one round trip instead of
// waiting on each in turn. With a NumLock bit of 0x10, one combination means four grabs: with
// nothing, with Lock, with 0x10, and with 0x10 and Lock.
bool X11HotkeyGrabber::grabVariants(xcb_keycode_t keycode, std::uint16_t modifiers) {
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t variant : lockVariants())
        cookies.push_back(xcb_grab_key_checked(connection_, 0, root_, modifiers | variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool allGrabbed = true;
    for (xcb_void_cookie_t cookie : cookies)
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            allGrabbed = false; // BadAccess: another client holds this combination
            std::free(error);
        }
    if (!allGrabbed)
        ungrabVariants(keycode, modifiers);
    return allGrabbed;
}

void X11HotkeyGrabber::ungrabVariants(xcb_keycode_t keycode, std::uint16_t modifiers) {
    // Ungrabbing a combination held by another client does nothing, so every variant
    // can be released whether or not its grab succeeded.
    for (std::uint16_t variant : lockVariants())
        xcb_ungrab_key(connection_, keycode, root_, modifiers | variant);
}

// Without a NumLock bit only two variants are used: with and without CapsLock.
std::vector<std::uint16_t> X11HotkeyGrabber::lockVariants() const {
    std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
    if (numLockMask_) {
        variants.push_back(numLockMask_);
        variants.push_back(numLockMask_ | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

// Must run while numLockMask_ still holds the value the grabs were made with, because the ungrabs
// rebuild the same variants from it.
void X11HotkeyGrabber::releaseAll() {
    for (const Grab& grab : grabs_)
        ungrabVariants(grab.keycode, grab.modifiers);
    if (!grabs_.empty())
        xcb_flush(connection_);
    grabs_.clear();
}

} // namespace orvanta::hotkeys::x11
