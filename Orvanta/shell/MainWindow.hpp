#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenu>

namespace orvanta::shell {

// The small window "Orvanta", always reachable with Alt+Tab: its menu bar holds the
// application menu ("Quit Orvanta"), the status menu and "Edit"; its one line says what
// Orvanta is doing. Closing it only hides it.
class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    // The menu bar's status menu, drawn by a MenuRenderer.
    QMenu* statusMenu() const { return statusMenu_; }
    QAction* quitAction() const { return quit_; }
    // A command of the application menu, above "Quit Orvanta".
    QAction* addApplicationAction(const QString& text);
    void setStatusText(const QString& text);
    // The next time the window gets the focus, its status menu opens with its first item
    // active (the menu key's menu where no menu can open at the pointer).
    void openStatusMenuOnActivation();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void copy();
    void selectAll();

    QMenu* applicationMenu_;
    QMenu* statusMenu_;
    QAction* quit_;
    QLabel* statusLine_;
    bool openMenuOnActivation_ = false;
};

} // namespace orvanta::shell
