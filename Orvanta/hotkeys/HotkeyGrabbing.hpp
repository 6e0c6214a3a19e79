#pragma once

#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include <optional>
#include <vector>

namespace orvanta::hotkeys {

// Holds the global hot keys for the life of the object and recognises their presses
// among the platform's native events.
class HotkeyGrabbing {
  public:
    virtual ~HotkeyGrabbing() = default;

    // Takes each key system-wide; returns the combinations another program holds
    // (those keys do not work). Grabbing again first releases the earlier keys.
    virtual std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>& keys) = 0;
    // The action of a native event when it is the press of one of the grabbed keys.
    virtual std::optional<HotkeyAction> actionForEvent(const void* nativeEvent) const = 0;
};

// Where there are no global key grabs (a Wayland session), nothing is taken and no key
// is reported busy: the desktop's own shortcuts run `orvanta ctl` instead.
class NullHotkeyGrabber : public HotkeyGrabbing {
  public:
    std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>&) override { return {}; }
    std::optional<HotkeyAction> actionForEvent(const void*) const override { return std::nullopt; }
};

} // namespace orvanta::hotkeys
