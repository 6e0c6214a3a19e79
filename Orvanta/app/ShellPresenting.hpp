#pragma once

#include "Orvanta/app/MenuItem.hpp"
#include "Orvanta/app/StatusPresentation.hpp"

#include <optional>
#include <string>

namespace orvanta::app {

// What the status menu's commands need from the widgets around them. The Qt shell
// implements it; tests record the calls. Called on the main thread.
class ShellPresenting {
  public:
    virtual ~ShellPresenting() = default;

    // The status icon's title, its label and the main window's status line.
    virtual void showStatus(const StatusPresentation& status) = 0;
    // The menu's check marks, enabled states or window list changed.
    virtual void menuStateChanged() = 0;
    // Shows `submenu` again with the item of `action` and `value` under the pointer.
    virtual void reopenSubmenu(const std::string& submenu, const std::string& action,
                               const MenuItem::Value& value) = 0;
    virtual void activateApplication() = 0;

    // The question dialog; none when it was cancelled. Runs modally.
    virtual std::optional<std::string> askQuestion() = 0;
    // Brings an open question dialog to the front; false when none is open.
    virtual bool focusOpenQuestion() = 0;
    // The usage question; true for "Share anonymous usage statistics".
    virtual bool askUsageConsent() = 0;
    virtual void presentRestartFailureAlert(const std::string& message) = 0;

    // Replaces the clipboard's contents with plain text.
    virtual void copyToClipboard(const std::string& text) = 0;
    virtual void showTranscript() = 0;
    // Asks the user's screen reader to say `text` (not Orvanta's own speech).
    virtual void announce(const std::string& text) = 0;
    virtual void showMainWindow() = 0;
    // Ends the event loop; the program then stops the pipeline and records the end.
    virtual void quit() = 0;
};

} // namespace orvanta::app
