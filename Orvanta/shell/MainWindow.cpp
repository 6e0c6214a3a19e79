/*
 * Builds the main window's menu bar and status line, and keeps the window alive when closed. The
 * status menu can be armed to open on the next activation. Copy and Select All go to whichever
 * widget has the focus, falling back to the status line.
 */
#include "Orvanta/shell/MainWindow.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMetaObject>

namespace orvanta::shell {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), statusMenu_(new QMenu("Status", this)),
      statusLine_(new QLabel("Orvanta - idle", this)) {
    setWindowTitle("Orvanta");

    // applicationMenu_ and quit_ are set here, before any addApplicationAction call needs them.
    applicationMenu_ = menuBar()->addMenu("Orvanta");
    quit_ = applicationMenu_->addAction("Quit Orvanta");
    quit_->setShortcut(QKeySequence("Ctrl+Q"));
    menuBar()->addMenu(statusMenu_);
    QMenu* edit = menuBar()->addMenu("Edit");
    QAction* copyAction = edit->addAction("Copy", this, &MainWindow::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    QAction* selectAllAction = edit->addAction("Select All", this, &MainWindow::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);

    // Focusable and selectable, so a screen reader reads it and Copy can take it.
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    statusLine_->setFocusPolicy(Qt::StrongFocus);
    statusLine_->setMargin(12);
    statusLine_->setAccessibleName("Orvanta - idle");
    setCentralWidget(statusLine_);
    resize(360, 120);
}

QAction* MainWindow::addApplicationAction(const QString& text) {
    auto* action = new QAction(text, this);
    // Inserted before Quit, so Quit stays last: adding A and then B gives A, B, Quit Orvanta.
    applicationMenu_->insertAction(quit_, action);
    return action;
}

void MainWindow::setStatusText(const QString& text) {
    statusLine_->setText(text);
    // The accessible name follows the text so a screen reader announces the current status.
    statusLine_->setAccessibleName(text);
}

void MainWindow::openStatusMenuOnActivation() {
    openMenuOnActivation_ = true;
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The base class runs first; the flag acts only when the window has just become active.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !openMenuOnActivation_)
        return;
    // Cleared first, so later activations leave the menu closed until openStatusMenuOnActivation
    // is called again.
    openMenuOnActivation_ = false;
    menuBar()->setActiveAction(statusMenu_->menuAction());
    // The first enabled, non-separator item becomes active; when there is none, the menu opens
    // with no item active.
    for (QAction* action : statusMenu_->actions())
        if (action->isEnabled() && !action->isSeparator()) {
            statusMenu_->setActiveAction(action);
            break;
        }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    hide();
    // Ignoring the close keeps the window and the application alive; the Quit action is the way
    // out.
    event->ignore();
}

// Copy and Select All act on the focused widget when it can; otherwise on the status line.
void MainWindow::copy() {
    QWidget* focused = QApplication::focusWidget();
    // invokeMethod fails when the focused widget has no invokable copy, as with a button; then the
    // status line is used.
    if (focused && focused != statusLine_ &&
        QMetaObject::invokeMethod(focused, "copy", Qt::DirectConnection))
        return;
    const QString selected = statusLine_->selectedText();
    // With nothing selected, the whole status line is copied.
    QGuiApplication::clipboard()->setText(selected.isEmpty() ? statusLine_->text() : selected);
}

void MainWindow::selectAll() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != statusLine_ &&
        QMetaObject::invokeMethod(focused, "selectAll", Qt::DirectConnection))
        return;
    // Selects from 0 to the text's length, that is the whole line.
    statusLine_->setSelection(0, static_cast<int>(statusLine_->text().size()));
}

} // namespace orvanta::shell
