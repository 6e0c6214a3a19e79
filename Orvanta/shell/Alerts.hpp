#pragma once

#include <QWidget>

#include <string>

// The modal questions and alerts besides the question dialog. Each comes up above the
// other windows with its default button focused, so a screen reader reads it at once.
namespace orvanta::shell::alerts {

// True for "Share anonymous usage statistics"; any other way out is "Don't share".
bool askUsageConsent(QWidget* parent);

// True for "Restart Orvanta now." (Return); "Not now." is Escape.
bool askToRestart(QWidget* parent);

void showRestartFailure(QWidget* parent, const std::string& message);

// True for "Add Shortcuts" (Return); "Cancel" is Escape. `keys` names the keys to add.
bool askToAddDesktopShortcuts(QWidget* parent, const std::string& keys);

} // namespace orvanta::shell::alerts
