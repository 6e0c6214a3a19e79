/*
 * Finds the desktop's own permission and password prompts by their window's owner name, brings
 * each newly visible one forward and speaks its title. A timer (or a scheduler that is passed in)
 * calls scan() every few seconds. Each scan compares the identifiers of the prompts it sees
 * against the set it kept from the previous scan, under scanMutex_. Only identifiers that are new
 * are revealed and announced, so a prompt that stays open is spoken once.
 */
#include "Orvanta/permissions/PermissionDialogSentinel.hpp"

#include "OrvantaKit/core/RepeatingTimer.hpp"
#include "OrvantaKit/core/Text.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::permissions {
namespace {

// Lower-cases byte by byte through unsigned char, because std::tolower is undefined for negative
// char values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The default scheduler; the returned pointer keeps the timer alive, and the caller's release of
// it ends the ticks.
std::shared_ptr<void> startTimer(double intervalSeconds, std::function<void()> tick) {
    auto timer =
        std::make_shared<RepeatingTimer>("OrvantaSentinel", intervalSeconds, std::move(tick));
    timer->start();
    return timer;
}

} // namespace

// Keys are matched without regard to letter case by isSystemDialogOwner(); the values describe
// each program.
const std::map<std::string, std::string>& PermissionDialogSentinel::systemDialogOwnerTable() {
    static const std::map<std::string, std::string> table = {
        {"Polkit-gnome-authentication-agent-1", "administrator password prompts of GNOME"},
        {"polkit-kde-authentication-agent-1", "administrator password prompts of KDE Plasma"},
        {"lxqt-policykit-agent", "administrator password prompts of LXQt"},
        {"Lxpolkit", "administrator password prompts of LXDE"},
        {"Xfce-polkit", "administrator password prompts of Xfce"},
        {"Polkit-mate-authentication-agent-1", "administrator password prompts of MATE"},
        {"Xdg-desktop-portal-gnome", "screen-sharing, file and device permission prompts of GNOME"},
        {"xdg-desktop-portal-kde", "screen-sharing, file and device permission prompts of KDE"},
        {"Xdg-desktop-portal-gtk", "screen-sharing, file and device permission prompts of GTK"},
        {"Gcr-prompter", "keyring password prompts"},
    };
    return table;
}

bool PermissionDialogSentinel::isSystemDialogOwner(const std::string& owner) {
    // Built once, on first use, from the lowercased table keys;
    // "POLKIT-GNOME-AUTHENTICATION-AGENT-1" and the table's capitalised form both match.
    static const std::set<std::string> owners = [] {
        std::set<std::string> names;
        for (const auto& entry : systemDialogOwnerTable())
            names.insert(lowered(entry.first));
        return names;
    }();
    return owners.count(lowered(owner)) > 0;
}

// With window number 42, owner "Gcr-prompter" gives "Gcr-prompter|42". Without a number, a title
// "Unlock" and layer 0 give "Gcr-prompter|Unlock|0", and no title gives "Gcr-prompter||0".
std::string PermissionDialogSentinel::Dialog::identifier() const {
    if (windowNumber)
        return owner + "|" + std::to_string(*windowNumber);
    return owner + "|" + title.value_or("") + "|" + std::to_string(layer);
}

PermissionDialogSentinel::PermissionDialogSentinel(WindowListProvider windowListProvider,
                                                   Speak speak, Reveal reveal,
                                                   std::function<bool()> isDescribeInFlight,
                                                   Scheduler scheduler)
    : windowListProvider_(std::move(windowListProvider)), speak_(std::move(speak)),
      reveal_(std::move(reveal)), isDescribeInFlight_(std::move(isDescribeInFlight)),
      scheduler_(scheduler ? std::move(scheduler) : Scheduler(startTimer)) {}

// Reveal only acts when the listing reported a window number; dialogs without one are still
// announced.
PermissionDialogSentinel::PermissionDialogSentinel(
    const std::shared_ptr<OnScreenWindowListing>& listing, Speak speak,
    std::function<bool()> isDescribeInFlight)
    : PermissionDialogSentinel([listing] { return listing->onScreenWindows(); }, std::move(speak),
                               [listing](const Dialog& dialog) {
                                   if (dialog.windowNumber)
                                       listing->activateWindow(*dialog.windowNumber);
                               },
                               std::move(isDescribeInFlight)) {}

PermissionDialogSentinel::~PermissionDialogSentinel() {
    // Released in the body, before any other member is destroyed, so the scheduler stops calling
    // scan() while its callbacks still exist.
    timer_.reset();
}

std::vector<PermissionDialogSentinel::Dialog>
PermissionDialogSentinel::systemDialogs(const std::vector<WindowListEntry>& windows) {
    std::vector<Dialog> dialogs;
    for (const WindowListEntry& window : windows) {
        if (!window.ownerName || !isSystemDialogOwner(*window.ownerName))
            continue;
        // A window with no layer counts as layer 0, which then becomes part of its identifier.
        Dialog dialog{*window.ownerName, std::nullopt, window.layer.value_or(0), window.number};
        if (window.name) {
            std::string title = text::trimmed(*window.name);
            // A title that trims to nothing is left out, so the announcement uses the wording
            // without a title.
            if (!title.empty())
                dialog.title = title;
        }
        dialogs.push_back(std::move(dialog));
    }
    return dialogs;
}

void PermissionDialogSentinel::start() {
    // Calling start() twice does not create a second timer.
    if (!speak_ || timer_)
        return;
    // Scans once at once, so a prompt already on screen is announced without waiting for the first
    // tick.
    scan();
    timer_ = scheduler_(scanIntervalSeconds, [this] { scan(); });
}

void PermissionDialogSentinel::scan() {
    if (!speak_)
        return;
    // While a description is running the scan is skipped entirely and the visible set is left as
    // it was. A prompt that appears meanwhile is announced by the first scan after the description
    // ends.
    if (isDescribeInFlight_ && isDescribeInFlight_())
        return;
    // Timer ticks and direct calls can overlap; the lock also covers the reveal and speak calls
    // below.
    std::lock_guard lock(scanMutex_);
    std::vector<Dialog> dialogs = systemDialogs(windowListProvider_());
    std::vector<const Dialog*> appeared;
    std::set<std::string> identifiers;
    for (const Dialog& dialog : dialogs) {
        std::string identifier = dialog.identifier();
        // The second test keeps two windows with the same identifier in one scan from being
        // announced twice.
        if (!visibleDialogIdentifiers_.count(identifier) && !identifiers.count(identifier))
            appeared.push_back(&dialog);
        identifiers.insert(identifier);
    }
    // Replaced rather than merged, so a prompt that closes and later reopens with the same
    // identifier is announced again.
    visibleDialogIdentifiers_ = std::move(identifiers);
    // The pointers stay valid because dialogs is not changed after they were taken.
    for (const Dialog* dialog : appeared) {
        reveal_(*dialog);
        if (dialog->title)
            speak_("A system permission dialog appeared. I have brought it to the front of the "
                   "screen. It says: " +
                   *dialog->title + ". Please answer it.");
        else
            speak_("A system permission dialog appeared. I have brought it to the front of the "
                   "screen. Please answer it.");
    }
}

bool PermissionDialogSentinel::hasVisibleDialog() const {
    std::lock_guard lock(scanMutex_);
    return !visibleDialogIdentifiers_.empty();
}

// Reads a fresh window list rather than the last scan's set, and brings forward only the first
// prompt found.
void PermissionDialogSentinel::revealSystemDialog() {
    if (!speak_)
        return;
    std::vector<Dialog> dialogs = systemDialogs(windowListProvider_());
    if (!dialogs.empty())
        reveal_(dialogs.front());
}

} // namespace orvanta::permissions
