#pragma once

#include "OrvantaKit/capture/WindowSystem.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvanta::x11 {

// Captures one window through the Composite extension on a thread of its own, with a
// connection of its own, so the thread can wait for the window's destruction and for
// the next frame time at once.
class X11WindowStream : public WindowStream {
  public:
    // Connects, checks Composite and the window, redirects it and starts the thread.
    // Throws std::runtime_error with a sentence saying what is missing.
    static std::unique_ptr<X11WindowStream> start(const std::string& displayName,
                                                  std::uint32_t windowID,
                                                  const StreamConfiguration& configuration,
                                                  WindowSystem::StreamHandlers handlers);
    ~X11WindowStream() override;

    void stop(double timeoutSeconds) override;

    struct Capture; // the capture thread's own state

  private:
    explicit X11WindowStream(std::shared_ptr<Capture> capture);

    std::shared_ptr<Capture> capture_;
    std::thread thread_;
};

} // namespace orvanta::x11
