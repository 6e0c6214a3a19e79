#pragma once

#include <functional>

namespace orvanta {

// A frame source that reports when capture ends by itself (window closed).
class CaptureLifecycleObserving {
  public:
    virtual ~CaptureLifecycleObserving() = default;

    // Invoked on any thread, with no lock of the source held; not for stop().
    virtual void setOnCaptureEnded(std::function<void()> callback) = 0;

    // Whether the captured window is on screen: a hidden one (minimised, on another
    // workspace) gives no new pictures. True where the source cannot tell.
    virtual bool isCaptureShown() const { return true; }
    // Invoked on any thread, with no lock of the source held, when the captured window is
    // hidden or shown again.
    virtual void setOnShownChanged(std::function<void(bool shown)> callback) { (void)callback; }
};

} // namespace orvanta
