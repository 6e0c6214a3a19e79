#pragma once

#include <functional>
#include <memory>

namespace orvanta::app {

// The application's main thread, where all of the composition's state lives. Work
// finished elsewhere hops back through post(). The shell implements it on Qt's event
// loop; the headless commands on EventLoop.
class MainThread {
  public:
    virtual ~MainThread() = default;
    // Runs `work` on the main thread soon, in order with other posted work. Any thread.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` on the main thread no sooner than `delaySeconds` from now. Any thread.
    virtual void postAfter(double delaySeconds, std::function<void()> work) = 0;
};

// Runs work on the main thread if `owner` still exists then. Background work holds the
// hop, never the owner, so the owner is only ever held, and destroyed, on the main thread.
template <typename Owner> struct MainHop {
    std::weak_ptr<Owner> owner;
    std::shared_ptr<MainThread> mainThread;

    void operator()(std::function<void(Owner&)> work) const {
        mainThread->post([weak = owner, work = std::move(work)] {
            if (auto self = weak.lock())
                work(*self);
        });
    }
};

} // namespace orvanta::app
