#pragma once

#include <functional>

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

} // namespace orvanta::app
