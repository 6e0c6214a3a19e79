#include "OrvantaKit/core/Image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvanta {

std::optional<Image> Image::fromBGRA(int width, int height, std::size_t stride,
                                     std::vector<std::uint8_t> bytes) {
    if (width <= 0 || height <= 0 || stride < std::size_t(width) * 4)
        return std::nullopt;
    if (bytes.size() < stride * std::size_t(height))
        return std::nullopt;
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return Image(width, height, stride, std::move(pixels));
}

Image Image::filled(int width, int height, double red, double green, double blue, double alpha) {
    auto component = [alpha](double value) {
        double premultiplied = std::clamp(value, 0.0, 1.0) * std::clamp(alpha, 0.0, 1.0);
        return static_cast<std::uint8_t>(std::lround(premultiplied * 255.0));
    };
    std::uint8_t pattern[4] = {component(blue), component(green), component(red),
                               static_cast<std::uint8_t>(std::lround(alpha * 255.0))};
    std::size_t stride = std::size_t(std::max(width, 0)) * 4;
    std::vector<std::uint8_t> bytes(stride * std::size_t(std::max(height, 0)));
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        std::memcpy(bytes.data() + i, pattern, 4);
    return Image(width, height, stride,
                 std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

Image::Pixel Image::pixel(int x, int y) const {
    const std::uint8_t* p = row(y) + std::size_t(x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

std::optional<Image> Image::cropped(const Rect& rect) const {
    if (isNull())
        return std::nullopt;
    Rect area = rect.integral().intersection(Rect{0, 0, double(width_), double(height_)});
    if (area.isEmpty())
        return std::nullopt;
    int left = int(area.x), top = int(area.y), w = int(area.width), h = int(area.height);
    std::size_t newStride = std::size_t(w) * 4;
    std::vector<std::uint8_t> bytes(newStride * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(bytes.data() + newStride * std::size_t(y), row(top + y) + std::size_t(left) * 4,
                    newStride);
    return fromBGRA(w, h, newStride, std::move(bytes));
}

} // namespace orvanta
