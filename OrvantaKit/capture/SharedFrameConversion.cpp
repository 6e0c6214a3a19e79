#include "OrvantaKit/capture/SharedFrameConversion.hpp"

#include "OrvantaKit/capture/ImageScaling.hpp"
#include "OrvantaKit/capture/StreamConfiguration.hpp"

#include <algorithm>
#include <vector>

namespace orvanta {
namespace {

bool fitsItsBytes(const SharedFrame& frame) {
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4)
        return false;
    const std::size_t needed =
        std::size_t(frame.stride) * std::size_t(frame.height - 1) + std::size_t(frame.width) * 4;
    return needed <= frame.size;
}

} // namespace

std::optional<Image> convertSharedFrame(const SharedFrame& frame, std::optional<FrameCrop> crop) {
    if (!fitsItsBytes(frame))
        return std::nullopt;
    int left = 0, top = 0, right = frame.width, bottom = frame.height;
    if (crop) {
        left = std::clamp(crop->x, 0, frame.width);
        top = std::clamp(crop->y, 0, frame.height);
        right = std::clamp(crop->x + std::max(crop->width, 0), left, frame.width);
        bottom = std::clamp(crop->y + std::max(crop->height, 0), top, frame.height);
    }
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::uint8_t* origin =
        frame.data + std::size_t(top) * std::size_t(frame.stride) + std::size_t(left) * 4;
    const StreamConfiguration size = makeStreamConfiguration(Size{double(width), double(height)});

    const bool redFirst =
        frame.order == SharedPixelOrder::rgbx || frame.order == SharedPixelOrder::rgba;
    if (!redFirst)
        return scaledBGRA(origin, width, height, std::size_t(frame.stride), size.width, size.height,
                          true);
    // Red and blue trade places in a copy of the window's part before scaling.
    std::vector<std::uint8_t> bgra(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = origin + std::size_t(y) * std::size_t(frame.stride);
        std::uint8_t* target = bgra.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            target[4 * x] = source[4 * x + 2];
            target[4 * x + 1] = source[4 * x + 1];
            target[4 * x + 2] = source[4 * x];
            target[4 * x + 3] = 255;
        }
    }
    return scaledBGRA(bgra.data(), width, height, std::size_t(width) * 4, size.width, size.height,
                      true);
}

} // namespace orvanta
