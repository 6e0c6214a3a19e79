#pragma once

#include <functional>

namespace orvanta {

// A frame source that reports when capture ends by itself (window closed).
class CaptureLifecycleObserving {
  public:
    virtual ~CaptureLifecycleObserving() = default;

    // Invoked on any thread, with no lock of the source held; not for stop().
    virtual void setOnCaptureEnded(std::function<void()> callback) = 0;
};

} // namespace orvanta
