#pragma once

#include "Orvanta/shell/AnnouncementQueue.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace orvanta {

// Asks assistive technology to speak a text at once, even while another application
// has the focus. Qt 6.8 and later send an announcement event. Older Qt (and the Orca of
// those desktops) has no such event, so a small notification-role window holding the
// text is shown without taking the focus and hidden again after a few seconds; screen
// readers read a notification as it appears. Each announcement gets a window of its own,
// never renamed (a screen reader reads the window's name when it gets to the event, which
// may be after the next announcement), and they come one at a time, in order.
class Announcer : public QObject {
  public:
    explicit Announcer(int visibleMs = 5000, QObject* parent = nullptr,
                       AnnouncementQueue::Spacing spacingMs = AnnouncementQueue::spokenDurationMs);
    ~Announcer() override;

    // `source` is the widget the announcement concerns (used by the announcement event).
    void announce(const QString& text, QWidget* source);

    // The newest notification window, for tests; null before the first announcement was
    // shown, after it was hidden, or with the announcement event.
    QWidget* notificationWindow() const { return window_.data(); }
    // True once every announcement made has been shown.
    bool isIdle() const { return queue_.isIdle(); }

  private:
    void showNotification(const QString& text, QWidget* source);

    int visibleMs_;
    AnnouncementQueue queue_;
    QPointer<QWidget> source_;
    QPointer<QWidget> window_;
};

} // namespace orvanta
