#include "Orvanta/shell/QtShell.hpp"

#include "Orvanta/app/ApplicationController.hpp"
#include "Orvanta/shell/Alerts.hpp"
#include "Orvanta/shell/MenuItemAccessible.hpp"
#include "Orvanta/shell/QuestionDialog.hpp"
#include "Orvanta/shell/WindowRaising.hpp"
#include "Orvanta/shell/x11/X11Activation.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QPainter>
#include <QThread>
#include <QTimer>

namespace orvanta::shell {
namespace {

// The tray icon: the status title ("OR", "OR*", "OR...") drawn as text.
QIcon iconWithText(const QString& title) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(20, 20, 20));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(pixmap.rect(), 12, 12);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(title.size() > 3 ? 20 : 28);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, title);
    return QIcon(pixmap);
}

} // namespace

QtShell::QtShell() {
    MenuItemAccessible::install();
    window_ = std::make_unique<MainWindow>();
    connect(window_->quitAction(), &QAction::triggered, this, [this] {
        if (auto controller = controller_.lock())
            controller->quit();
        else
            quit();
    });
}

QtShell::~QtShell() = default;

void QtShell::attach(std::weak_ptr<app::ApplicationController> controller, bool showMainWindow) {
    controller_ = std::move(controller);
    addRenderer(window_->statusMenu());
    popupMenu_ = std::make_unique<QMenu>();
    popupMenu_->setTitle("Orvanta");
    popupMenu_->setAccessibleName("Orvanta menu");
    addRenderer(popupMenu_.get());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayMenu_ = std::make_unique<QMenu>();
        addRenderer(trayMenu_.get());
        tray_ = std::make_unique<QSystemTrayIcon>(iconWithText("OR"));
        tray_->setToolTip("Orvanta - idle");
        tray_->setContextMenu(trayMenu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        showMenuAtPointer();
                });
        tray_->show();
    }
    if (showMainWindow || !tray_)
        this->showMainWindow();
}

MenuRenderer& QtShell::addRenderer(QMenu* menu, const std::string& rootName) {
    auto tree = [weak = controller_] {
        auto controller = weak.lock();
        return controller ? controller->menu() : app::MenuItem{};
    };
    auto willOpen = [weak = controller_](const std::string& name) {
        if (auto controller = weak.lock())
            controller->menuWillOpen(name);
    };
    renderers_.push_back(std::make_unique<MenuRenderer>(
        menu, tree, [this](const app::MenuItem& item) { choose(item); }, willOpen, rootName));
    return *renderers_.back();
}

void QtShell::choose(const app::MenuItem& item) {
    // After the menu has closed: a command may open a modal dialog.
    QTimer::singleShot(0, this, [this, item] {
        if (auto controller = controller_.lock())
            controller->perform(item);
    });
}

void QtShell::showMenuAtPointer() {
    if (!popupMenu_)
        return;
    if (!windowsCanBeRaised() && !QApplication::activeWindow()) {
        // A menu of an application without the focus does not open here; the main
        // window's menu opens as soon as the user reaches that window.
        window_->openStatusMenuOnActivation();
        window_->show();
        announce("The Orvanta menu opens in Orvanta's main window; press Alt+Tab to reach it.");
        return;
    }
    MenuRenderer::popupFocusing(popupMenu_.get(), QCursor::pos());
}

void QtShell::setTranscriptPresenter(std::function<void()> present) {
    presentTranscript_ = std::move(present);
}

void QtShell::setAnnouncer(std::function<void(const std::string&)> announce) {
    announce_ = std::move(announce);
}

void QtShell::announce(const std::string& text) {
    if (announce_)
        announce_(text);
}

void QtShell::showStatus(const app::StatusPresentation& status) {
    const QString label = QString::fromStdString(status.accessibilityLabel);
    window_->setStatusText(label);
    if (tray_) {
        tray_->setIcon(iconWithText(QString::fromStdString(status.title)));
        tray_->setToolTip(label);
    }
}

void QtShell::menuStateChanged() {
    for (auto& renderer : renderers_)
        renderer->refresh();
}

void QtShell::reopenSubmenu(const std::string& submenu, const std::string& action,
                            const app::MenuItem::Value& value) {
    // A menu of its own, shown at the pointer on the item just chosen.
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, menu,
            [menu] { QTimer::singleShot(0, menu, [menu] { menu->close(); }); });
    MenuRenderer& renderer = addRenderer(menu, submenu);
    connect(menu, &QObject::destroyed, this, [this, rendererPointer = &renderer] {
        std::erase_if(renderers_, [&](const auto& r) { return r.get() == rendererPointer; });
    });
    MenuRenderer::popupFocusing(menu, QCursor::pos(), action, value);
}

void QtShell::activateApplication() {
    if (window_->isVisible())
        raiseAboveOthers(window_.get());
}

void QtShell::sayWhereToFind(const QString& what) {
    if (!windowsCanBeRaised() && !QApplication::activeWindow())
        announce(reachingSentence(what).toStdString());
}

std::optional<std::string> QtShell::askQuestion() {
    sayWhereToFind("question dialog");
    // The window the user was in (the meeting) gets the focus back when the dialog
    // closes, so the answer is heard there and not over Orvanta's own window.
    const std::uint32_t previous = x11::activeWindow();
    // No parent window: closing a child dialog would hand the focus to Orvanta's window.
    QuestionDialog dialog;
    question_ = &dialog;
    std::optional<std::string> asked = dialog.ask();
    question_ = nullptr;
    dialog.hide();
    x11::requestActivation(previous);
    return asked;
}

bool QtShell::focusOpenQuestion() {
    if (!question_)
        return false;
    raiseAboveOthers(question_);
    return true;
}

bool QtShell::askUsageConsent() {
    sayWhereToFind("question about usage statistics");
    return alerts::askUsageConsent(window_->isVisible() ? window_.get() : nullptr);
}

void QtShell::presentRestartFailureAlert(const std::string& message) {
    alerts::showRestartFailure(window_->isVisible() ? window_.get() : nullptr, message);
}

void QtShell::copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

void QtShell::showTranscript() {
    if (presentTranscript_)
        presentTranscript_();
}

void QtShell::showMainWindow() {
    sayWhereToFind("main window");
    window_->show();
    raiseAboveOthers(window_.get());
}

void QtShell::quit() {
    // Not quit(): Qt turns that into closing every window first, and the main window's
    // close only hides it, which cancels the quit while another window is showing.
    QCoreApplication::exit(0);
}

void QtShell::activateSystemSettings() {
    // X11 capture needs no permission, so there is no settings window to bring forward.
}

bool QtShell::presentRestartPrompt() {
    if (QThread::currentThread() == thread())
        return alerts::askToRestart(nullptr);
    bool restart = false;
    QMetaObject::invokeMethod(
        this, [] { return alerts::askToRestart(nullptr); }, Qt::BlockingQueuedConnection, &restart);
    return restart;
}

} // namespace orvanta::shell
