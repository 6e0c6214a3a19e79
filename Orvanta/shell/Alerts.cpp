/*
 * Builds Orvanta's modal message boxes. Each function sets the title, text and buttons, marks the
 * Escape button, and passes the box to run. run keeps the box above other windows, focuses the
 * default button, blocks in exec and reports which button was clicked. Each asking function
 * returns true only when that button is the affirmative one.
 */
#include "Orvanta/shell/Alerts.hpp"

#include "Orvanta/shell/WindowRaising.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace orvanta::shell::alerts {
namespace {

// Runs `box` modally above the others with `focused` as its default, focused button.
QAbstractButton* run(QMessageBox& box, QPushButton* focused) {
    // The button is made the default and given focus before the box is raised and shown. This way
    // Return triggers it, and it already has the focus when the box appears.
    box.setDefaultButton(focused);
    keepAboveOthers(&box);
    focused->setFocus();
    raiseAboveOthers(&box);
    box.exec();
    // Escape reports the escape button set by the caller, so comparing the result with the
    // affirmative button gives false.
    return box.clickedButton();
}

} // namespace

bool askUsageConsent(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle("Orvanta");
    box.setText("Share anonymous usage statistics?");
    box.setInformativeText(
        "Orvanta can keep anonymous usage statistics on this computer. It records only event "
        "counts, durations, ISO timestamps, the app version, and a random anonymous install "
        "ID. It never records window titles, application names, descriptions, questions, "
        "answers, file paths, or any text from your screen or from AI output. Statistics "
        "stay on this computer unless you choose to share and an upload address is "
        "configured.");
    QPushButton* share = box.addButton("Share anonymous usage statistics", QMessageBox::AcceptRole);
    QPushButton* decline = box.addButton("Don't share", QMessageBox::RejectRole);
    box.setEscapeButton(decline);
    return run(box, share) == share;
}

bool askToRestart(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle("Orvanta");
    box.setText("Screen Recording permission is granted.");
    box.setInformativeText("Orvanta must restart before it can use Screen Recording. Press "
                           "Return to restart now, or Escape to stay in Orvanta.");
    // Restart is the default button, so Return accepts, as the informative text says.
    QPushButton* restart = box.addButton("Restart Orvanta now.", QMessageBox::AcceptRole);
    QPushButton* notNow = box.addButton("Not now.", QMessageBox::RejectRole);
    box.setEscapeButton(notNow);
    return run(box, restart) == restart;
}

// The given message opens the informative text, and the appended sentence tells the user how to
// carry on.
void showRestartFailure(QWidget* parent, const std::string& message) {
    QMessageBox box(parent);
    box.setWindowTitle("Orvanta");
    box.setText("Orvanta could not restart");
    box.setInformativeText(
        QString::fromStdString(message) +
        " Press Return to keep using Orvanta and restart it manually when convenient.");
    QPushButton* ok = box.addButton("OK", QMessageBox::AcceptRole);
    box.setEscapeButton(ok);
    // There is only one button, so the result is not needed.
    run(box, ok);
}

bool askToAddDesktopShortcuts(QWidget* parent, const std::string& keys) {
    QMessageBox box(parent);
    box.setWindowTitle("Orvanta");
    box.setText("Add Orvanta's shortcuts to the desktop?");
    // `keys` is inserted as given between the two sentences.
    box.setInformativeText(
        "This desktop does not let applications take global keys. Orvanta can add keyboard "
        "shortcuts to the desktop's own settings, each running an Orvanta command: " +
        QString::fromStdString(keys) +
        " You can change or remove them later in the desktop's keyboard settings.");
    QPushButton* add = box.addButton("Add Shortcuts", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    return run(box, add) == add;
}

} // namespace orvanta::shell::alerts
