#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvanta {

// The byte orders a screen-cast stream may deliver, four bytes a pixel.
enum class SharedPixelOrder { bgrx, bgra, rgbx, rgba };

// One frame as a screen-cast stream hands it over in shared memory: `height` rows of
// `stride` bytes, `size` bytes readable at `data`.
struct SharedFrame {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    SharedPixelOrder order = SharedPixelOrder::bgrx;
};

// The part of a frame a single window fills. Window streams come in a screen-sized
// buffer whose crop region says where the window is.
struct FrameCrop {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window's picture from `frame`: cut to `crop` (the whole frame without one; a crop
// reaching past the frame is clipped to it), then scaled to the capture size of that
// part (never wider than 1920 pixels), as opaque BGRA. Nothing when the frame's sizes
// do not fit its bytes or the crop leaves no pixel.
std::optional<Image> convertSharedFrame(const SharedFrame& frame, std::optional<FrameCrop> crop);

} // namespace orvanta
