#pragma once

#include "Orvanta/hotkeys/HotkeyTable.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace orvanta::hotkeys {

// Holds the global hot keys for the life of the object and recognises their presses
// among the platform's native events, or reports them itself (a desktop service).
class HotkeyGrabbing {
  public:
    // For grabbers whose presses do not arrive as native events: what they report.
    struct Listener {
        std::function<void(HotkeyAction)> pressed;
        // The keys the desktop assigned, whenever they become known or change.
        std::function<void(const std::vector<DesktopTrigger>&)> desktopTriggers;
    };

    virtual ~HotkeyGrabbing() = default;

    // Called once, before the first grab.
    virtual void setListener(Listener) {}
    // False where keys cannot be had at all (the desktop's own shortcuts are needed).
    virtual bool isAvailable() const { return true; }

    // Takes each key system-wide; returns the combinations another program holds
    // (those keys do not work). Grabbing again first releases the earlier keys.
    virtual std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>& keys) = 0;
    // The action of a native event when it is the press of one of the grabbed keys.
    virtual std::optional<HotkeyAction> actionForEvent(const void* nativeEvent) const = 0;
};

// Where there are no global keys (a Wayland desktop without a global shortcuts service),
// nothing is taken and no key is reported busy: the desktop's own shortcuts run
// `orvanta ctl` instead.
class NullHotkeyGrabber : public HotkeyGrabbing {
  public:
    std::vector<HotkeyBinding> grab(const std::vector<HotkeyAssignment>&) override { return {}; }
    std::optional<HotkeyAction> actionForEvent(const void*) const override { return std::nullopt; }
    bool isAvailable() const override { return false; }
};

} // namespace orvanta::hotkeys
