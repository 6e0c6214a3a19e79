#pragma once

#include "Orvanta/app/ShellPresenting.hpp"
#include "Orvanta/permissions/ScreenRecordingPermissionPresenting.hpp"
#include "Orvanta/shell/MainWindow.hpp"
#include "Orvanta/shell/MenuRenderer.hpp"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

namespace orvanta::app {
class ApplicationController;
}

namespace orvanta::shell {

// The widgets around the status menu: the main window, the tray icon where the desktop
// has a tray, the pop-up at the pointer, the dialogs and the clipboard. All three menu
// hosts draw the controller's one menu tree and hand choices back to it.
class QtShell : public QObject,
                public app::ShellPresenting,
                public permissions::ScreenRecordingPermissionPresenting {
  public:
    QtShell();
    ~QtShell() override;

    // Builds the menu hosts over `controller`, which the caller keeps alive. With
    // `showMainWindow`, or when there is no tray, the main window is shown.
    void attach(std::weak_ptr<app::ApplicationController> controller, bool showMainWindow);

    // The status menu at the pointer, its first item active so a screen reader reads it.
    void showMenuAtPointer();
    // What "Show Transcript" opens; nothing until a transcript window is plugged in.
    void setTranscriptPresenter(std::function<void()> present);
    // What announce() shows the screen reader; nothing until one is plugged in.
    void setAnnouncer(std::function<void(const std::string&)> announce);
    MainWindow& mainWindow() { return *window_; }
    bool hasTray() const { return tray_ != nullptr; }

    // app::ShellPresenting
    void showStatus(const app::StatusPresentation& status) override;
    void menuStateChanged() override;
    void reopenSubmenu(const std::string& submenu, const std::string& action,
                       const app::MenuItem::Value& value) override;
    void activateApplication() override;
    std::optional<std::string> askQuestion() override;
    bool focusOpenQuestion() override;
    bool askUsageConsent() override;
    void presentRestartFailureAlert(const std::string& message) override;
    void copyToClipboard(const std::string& text) override;
    void showTranscript() override;
    void announce(const std::string& text) override;
    void showMainWindow() override;
    void quit() override;

    // ScreenRecordingPermissionPresenting; called from the permission flow's thread.
    void activateSystemSettings() override;
    bool presentRestartPrompt() override;

  private:
    // Where windows cannot come forward and Orvanta has no focus: says how to reach `what`.
    void sayWhereToFind(const QString& what);
    MenuRenderer& addRenderer(QMenu* menu, const std::string& rootName = "status");
    void choose(const app::MenuItem& item);

    std::weak_ptr<app::ApplicationController> controller_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QMenu> popupMenu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QDialog> question_;
    std::vector<std::unique_ptr<MenuRenderer>> renderers_;
    std::function<void()> presentTranscript_;
    std::function<void(const std::string&)> announce_;
};

} // namespace orvanta::shell
