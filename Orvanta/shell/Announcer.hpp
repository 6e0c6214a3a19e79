#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLabel;
class QTimer;
class QWidget;

namespace orvanta {

// Asks assistive technology to speak a text at once, even while another application
// has the focus. Qt 6.8 and later send an announcement event. Older Qt (and the Orca of
// those desktops) has no such event, so a small notification-role window holding the
// text is shown without taking the focus and hidden again after a few seconds; screen
// readers read a notification as it appears.
class Announcer : public QObject {
  public:
    explicit Announcer(int visibleMs = 5000, QObject* parent = nullptr);
    ~Announcer() override;

    // `source` is the widget the announcement concerns (used by the announcement event).
    void announce(const QString& text, QWidget* source);

    // The notification window, for tests; null until the first announcement or with the
    // announcement event.
    QWidget* notificationWindow() const { return window_.get(); }

  private:
    void showNotification(const QString& text);

    int visibleMs_;
    std::unique_ptr<QWidget> window_;
    QLabel* label_ = nullptr;
    QTimer* hideTimer_ = nullptr;
};

} // namespace orvanta
