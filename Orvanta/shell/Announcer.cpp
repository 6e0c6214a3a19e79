#include "Orvanta/shell/Announcer.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace orvanta {
namespace {

const char* const notificationObjectName = "orvanta-announcement";

// Gives the notification window its accessibility role; other objects keep Qt's own.
QAccessibleInterface* notificationAccessible(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == notificationObjectName)
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

Announcer::Announcer(int visibleMs, QObject* parent) : QObject(parent), visibleMs_(visibleMs) {}

Announcer::~Announcer() = default;

void Announcer::announce(const QString& text, QWidget* source) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source ? static_cast<QObject*>(source) : qApp, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&event);
#else
    Q_UNUSED(source);
    showNotification(text);
#endif
}

void Announcer::showNotification(const QString& text) {
    if (!window_) {
        static bool factoryInstalled = false;
        if (!factoryInstalled) {
            QAccessible::installFactory(notificationAccessible);
            factoryInstalled = true;
        }
        window_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                         Qt::WindowStaysOnTopHint |
                                                         Qt::WindowDoesNotAcceptFocus);
        window_->setObjectName(notificationObjectName);
        window_->setAttribute(Qt::WA_ShowWithoutActivating);
        window_->setWindowTitle("Orvanta");
        label_ = new QLabel(window_.get());
        label_->setMargin(8);
        auto* layout = new QHBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label_);
        hideTimer_ = new QTimer(this);
        hideTimer_->setSingleShot(true);
        connect(hideTimer_, &QTimer::timeout, window_.get(), &QWidget::hide);
    }
    // Hidden first, so a new text is a new notification appearing, read afresh.
    window_->hide();
    label_->setText(text);
    window_->setAccessibleName(text);
    window_->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window_->move(area.right() - window_->width() - 16, area.top() + 16);
    }
    window_->show();
    hideTimer_->start(visibleMs_);
}

} // namespace orvanta
