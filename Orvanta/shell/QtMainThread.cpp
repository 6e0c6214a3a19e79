/*
 * Runs work on the context object's thread through queued calls, in the order posted; once the
 * context is destroyed, posted work is dropped.
 */
#include "Orvanta/shell/QtMainThread.hpp"

#include <QMetaObject>
#include <QTimer>

#include <cmath>

namespace orvanta::shell {

void QtMainThread::post(std::function<void()> work) {
    if (QObject* context = context_.data())
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void QtMainThread::postAfter(double delaySeconds, std::function<void()> work) {
    // A negative delay counts as zero, and the result is rounded up, so 0.0015 s becomes 2 ms and
    // never fires early.
    const int ms = static_cast<int>(std::ceil(std::max(0.0, delaySeconds) * 1000));
    // The timer must be started on the context's own thread.
    post([context = context_, ms, work = std::move(work)]() mutable {
        // The context may have been destroyed between posting and running.
        if (context)
            QTimer::singleShot(ms, context.data(), std::move(work));
    });
}

} // namespace orvanta::shell
