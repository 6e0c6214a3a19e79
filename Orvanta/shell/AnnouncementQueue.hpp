#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

namespace orvanta {

// Hands announcements to the screen reader one at a time, in the order they were made.
// A screen reader cuts off what it is saying when the next announcement arrives, so each
// one is given time to be heard before the next is shown: `spacingMs` of the text.
class AnnouncementQueue : public QObject {
  public:
    using Show = std::function<void(const QString&)>;
    using Spacing = std::function<int(const QString&)>;

    AnnouncementQueue(Show show, Spacing spacingMs, QObject* parent = nullptr);

    // Shown at once when nothing is being heard, otherwise after those before it.
    void add(const QString& text);
    bool isIdle() const { return !gap_.isActive() && pending_.empty(); }

    // About what a screen reader at its usual rate needs to say `text`.
    static int spokenDurationMs(const QString& text);

  private:
    void showNext();

    Show show_;
    Spacing spacingMs_;
    std::deque<QString> pending_;
    QTimer gap_;
};

} // namespace orvanta
