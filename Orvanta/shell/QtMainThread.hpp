#pragma once

#include "Orvanta/app/MainThread.hpp"

#include <QObject>
#include <QPointer>

namespace orvanta::shell {

// The main thread as Qt's event loop: work posted from any thread runs in order on the
// thread that owns `context` (the application object), and is dropped once it is gone.
class QtMainThread : public app::MainThread {
  public:
    explicit QtMainThread(QObject* context) : context_(context) {}
    void post(std::function<void()> work) override;
    void postAfter(double delaySeconds, std::function<void()> work) override;

  private:
    QPointer<QObject> context_;
};

} // namespace orvanta::shell
