#pragma once

#include "OrvantaKit/core/Rect.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// An immutable BGRA8 picture (alpha premultiplied, stored last in memory order
// B, G, R, A). Copies share the pixels.
class Image {
  public:
    struct Pixel {
        std::uint8_t b = 0, g = 0, r = 0, a = 0;
        bool operator==(const Pixel&) const = default;
    };

    Image() = default;

    // Takes over `bytes`, which holds `height` rows of `stride` bytes each.
    // Returns nothing when the sizes do not fit together.
    static std::optional<Image> fromBGRA(int width, int height, std::size_t stride,
                                         std::vector<std::uint8_t> bytes);

    // A picture of one colour; components in [0, 1].
    static Image filled(int width, int height, double red, double green, double blue,
                        double alpha = 1.0);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return stride_; }
    bool isNull() const { return !pixels_ || width_ <= 0 || height_ <= 0; }

    const std::uint8_t* row(int y) const { return pixels_->data() + stride_ * std::size_t(y); }
    const std::uint8_t* data() const { return pixels_ ? pixels_->data() : nullptr; }
    Pixel pixel(int x, int y) const;

    // The part of the picture inside `rect` (whole pixels), or nothing when the
    // rectangle does not overlap the picture.
    std::optional<Image> cropped(const Rect& rect) const;

    // True when both share the same pixel memory.
    bool sharesPixelsWith(const Image& other) const { return pixels_ == other.pixels_; }

  private:
    Image(int width, int height, std::size_t stride,
          std::shared_ptr<const std::vector<std::uint8_t>> pixels)
        : width_(width), height_(height), stride_(stride), pixels_(std::move(pixels)) {}

    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

} // namespace orvanta
