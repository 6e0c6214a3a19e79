#pragma once

#include "OrvantaKit/capture/OnScreenWindowListing.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta::permissions {

// Watches the on-screen windows for the desktop's own permission and password prompts,
// which are easy to miss with a screen reader: each new one is brought to the front
// and announced.
class PermissionDialogSentinel {
  public:
    struct Dialog {
        std::string owner;
        std::optional<std::string> title;
        std::int64_t layer = 0;
        std::optional<std::int64_t> windowNumber;

        // "owner|number", or "owner|title|layer" when the number is unknown.
        std::string identifier() const;
        bool operator==(const Dialog&) const = default;
    };

    using WindowListProvider = std::function<std::vector<WindowListEntry>()>;
    using Speak = std::function<void(const std::string&)>;
    using Reveal = std::function<void(const Dialog&)>;
    // Calls `tick` every `intervalSeconds` until the returned object is released.
    using Scheduler =
        std::function<std::shared_ptr<void>(double intervalSeconds, std::function<void()> tick)>;

    static constexpr double scanIntervalSeconds = 3.0;

    // Window classes (WM_CLASS class, any letter case) of the programs that draw the
    // prompts, with what they show.
    static const std::map<std::string, std::string>& systemDialogOwnerTable();
    static bool isSystemDialogOwner(const std::string& owner);

    // Without `speak` the sentinel never scans. A missing scheduler means a timer thread.
    PermissionDialogSentinel(WindowListProvider windowListProvider, Speak speak, Reveal reveal,
                             std::function<bool()> isDescribeInFlight, Scheduler scheduler = {});
    // The window list and the activation of `listing` (X11: the EWMH client list and
    // _NET_ACTIVE_WINDOW).
    PermissionDialogSentinel(const std::shared_ptr<OnScreenWindowListing>& listing, Speak speak,
                             std::function<bool()> isDescribeInFlight);
    ~PermissionDialogSentinel();

    void start();
    void scan();
    void revealSystemDialog();
    // Whether the last scan saw a prompt that revealing would bring forward.
    bool hasVisibleDialog() const;

    static std::vector<Dialog> systemDialogs(const std::vector<WindowListEntry>& windows);

  private:
    WindowListProvider windowListProvider_;
    Speak speak_;
    Reveal reveal_;
    std::function<bool()> isDescribeInFlight_;
    Scheduler scheduler_;
    mutable std::mutex scanMutex_; // one scan at a time; guards the fields below
    std::set<std::string> visibleDialogIdentifiers_;
    std::shared_ptr<void> timer_; // last: released first, so no tick outlives the rest
};

} // namespace orvanta::permissions
