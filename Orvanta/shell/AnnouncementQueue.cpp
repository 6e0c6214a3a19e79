#include "Orvanta/shell/AnnouncementQueue.hpp"

#include <algorithm>

namespace orvanta {

AnnouncementQueue::AnnouncementQueue(Show show, Spacing spacingMs, QObject* parent)
    : QObject(parent), show_(std::move(show)), spacingMs_(std::move(spacingMs)) {
    gap_.setSingleShot(true);
    gap_.setTimerType(Qt::PreciseTimer);
    connect(&gap_, &QTimer::timeout, this, [this] { showNext(); });
}

void AnnouncementQueue::add(const QString& text) {
    pending_.push_back(text);
    if (!gap_.isActive())
        showNext();
}

void AnnouncementQueue::showNext() {
    if (pending_.empty())
        return;
    const QString text = pending_.front();
    pending_.pop_front();
    gap_.start(spacingMs_(text));
    show_(text);
}

int AnnouncementQueue::spokenDurationMs(const QString& text) {
    // Orca's default voice says about 14 characters a second; a little more for the
    // pause the reader makes before it starts.
    constexpr int startMs = 300;
    constexpr int perCharacterMs = 70;
    constexpr int longestMs = 5000;
    return std::min(longestMs, startMs + perCharacterMs * static_cast<int>(text.size()));
}

} // namespace orvanta
