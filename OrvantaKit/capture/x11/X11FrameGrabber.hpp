#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvanta::x11 {

class X11Session;

// Takes pictures of one window from its Composite backing pixmap: through a MIT-SHM
// segment when the server offers one (no copy through the socket), else GetImage.
class X11FrameGrabber {
  public:
    // Redirects the window so its contents are kept off screen.
    X11FrameGrabber(X11Session& session, xcb_window_t window);
    ~X11FrameGrabber();
    X11FrameGrabber(const X11FrameGrabber&) = delete;
    X11FrameGrabber& operator=(const X11FrameGrabber&) = delete;

    // Windows larger than this are not read: the server's picture of one would take
    // hundreds of megabytes and many seconds, and it may never arrive.
    static constexpr std::uint64_t maximumPixels = 64'000'000;

    // The window's picture at most 1920 pixels wide (aspect kept), or nothing when the
    // window is not viewable (minimised, on another desktop), has gone, or is larger
    // than `maximumPixels`.
    std::optional<Image> grab();
    bool usesSharedMemory() const { return shmSegment_ != 0; }
    // The size of the shared segment in use (0 when none), at most twice the last picture.
    std::size_t sharedMemoryBytes() const { return shmSize_; }

  private:
    bool ensureSharedMemory(std::size_t bytes);
    void releaseSharedMemory();
    std::optional<Image> convert(const std::uint8_t* data, int width, int height, int depth);

    X11Session& session_;
    xcb_window_t window_;
    bool sharedMemoryOffered_ = false;
    xcb_shm_seg_t shmSegment_ = 0;
    void* shmAddress_ = nullptr;
    std::size_t shmSize_ = 0;
};

} // namespace orvanta::x11
