/*
 * Sends announcements through an AnnouncementQueue, which spaces them out and calls
 * showNotification for each one. With Qt 6.8 or later, showNotification raises an assertive
 * announcement event. On older Qt it opens a frameless window that never takes the focus and
 * closes itself after visibleMs_. A factory installed on first use gives that window the
 * Notification role, and each new window closes the previous one.
 */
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
    // Qt asks the factory about every object; returning null leaves Qt's own interface for every
    // object except the named window.
    if (object && object->isWidgetType() && object->objectName() == notificationObjectName)
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

Announcer::Announcer(int visibleMs, QObject* parent, AnnouncementQueue::Spacing spacingMs)
    : QObject(parent), visibleMs_(visibleMs),
      queue_([this](const QString& text) { showNotification(text, source_); },
             std::move(spacingMs)) {}

Announcer::~Announcer() = default;

void Announcer::announce(const QString& text, QWidget* source) {
    source_ = source;
    queue_.add(text);
}

void Announcer::showNotification(const QString& text, QWidget* source) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Without a source, the event concerns the application object.
    QAccessibleAnnouncementEvent event(source ? static_cast<QObject*>(source) : qApp, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&event);
#else
    Q_UNUSED(source);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(notificationAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowDoesNotAcceptFocus);
    // The name is set before show so that the factory gives the window its Notification role.
    window->setObjectName(notificationObjectName);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Orvanta");
    window->setAccessibleName(text);
    auto* label = new QLabel(text, window);
    label->setMargin(8);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window->move(area.right() - window->width() - 16, area.top() + 16);
    }
    if (window_)
        window_->close();
    window_ = window;
    window->show();
    // The timer is tied to the window, so it is dropped if the window has already closed.
    // WA_DeleteOnClose then frees the window, which clears window_.
    QTimer::singleShot(visibleMs_, window, &QWidget::close);
#endif
}

} // namespace orvanta
