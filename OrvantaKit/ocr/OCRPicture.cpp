/*
 * Prepares a picture for recognition. Images narrower than `enlargingWidth` are doubled by
 * bilinear interpolation. Images at least twice `readingWidth` are averaged down by a whole
 * factor. All others pass unchanged. `from` records the source size so that `sourceBox` can map
 * boxes found on the prepared image back to source pixels. Pixels are four BGRA bytes, and all
 * four channels are treated alike.
 */
#include "OrvantaKit/ocr/OCRPicture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvanta {
namespace {

// Which source pixels (the first, and each one's share of one output pixel) make up each
// output pixel when `sourceSize` pixels are averaged down to `size`.
struct Span {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans(int sourceSize, int size) {
    const double step = double(sourceSize) / size;
    std::vector<Span> result(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double begin = i * step, end = std::min(double(sourceSize), (i + 1) * step);
        Span& span = result[std::size_t(i)];
        span.first = int(begin);
        for (int source = span.first; source < end; ++source) {
            const double covered = std::min(end, source + 1.0) - std::max(begin, double(source));
            span.weights.push_back(float(covered / (end - begin)));
        }
    }
    return result;
}

// The averaging is separable. For each output row, every contributing source row is first averaged
// across columns and then added into `sum` with that row's weight. `sum` holds one output row,
// four channels per pixel, and is cleared for each row.
Image averaged(const Image& image, int width, int height) {
    const std::vector<Span> columns = spans(image.width(), width);
    const std::vector<Span> rows = spans(image.height(), height);
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    std::vector<float> sum(std::size_t(width) * 4);
    std::uint8_t* target = bytes.data();
    for (const Span& row : rows) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t r = 0; r < row.weights.size(); ++r) {
            const std::uint8_t* source = image.row(row.first + int(r));
            float* out = sum.data();
            for (const Span& column : columns) {
                float channels[4] = {0, 0, 0, 0};
                const std::uint8_t* pixel = source + std::size_t(column.first) * 4;
                for (float weight : column.weights) {
                    for (int c = 0; c < 4; ++c)
                        channels[c] += weight * pixel[c];
                    pixel += 4;
                }
                for (int c = 0; c < 4; ++c)
                    *out++ += row.weights[r] * channels[c];
            }
        }
        // The float sums are rounded and clamped, since accumulated weights can stray just outside
        // 0 to 255.
        for (float value : sum)
            *target++ = std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
    }
    return *Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(bytes));
}

// `image` at twice its width and height, each pixel interpolated between the four
// source pixels nearest its centre.
Image enlarged(const Image& image) {
    const int width = image.width() * 2, height = image.height() * 2;
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    // Output pixel i lies at source position (i - 0.5) / 2: between pixels i / 2 - 1 and
    // i / 2 (weights 1/4 and 3/4) when i is even, i / 2 and i / 2 + 1 when odd.
    const auto neighbours = [](int i, int size) {
        // At the borders the clamp repeats the edge pixel: i = 0 gives first -1, so both
        // neighbours become 0.
        const int first = i % 2 ? i / 2 : i / 2 - 1;
        return std::array<int, 2>{std::clamp(first, 0, size - 1),
                                  std::clamp(first + 1, 0, size - 1)};
    };
    std::uint8_t* target = bytes.data();
    for (int y = 0; y < height; ++y) {
        const auto rows = neighbours(y, image.height());
        // This is the weight of the second neighbour, 0.75 at even and 0.25 at odd indices,
        // matching the positions above: y = 3 sits at source 1.25, a quarter past row 1.
        const float below = y % 2 ? 0.25f : 0.75f;
        const std::uint8_t* upper = image.row(rows[0]);
        const std::uint8_t* lower = image.row(rows[1]);
        for (int x = 0; x < width; ++x) {
            const auto columns = neighbours(x, image.width());
            const float right = x % 2 ? 0.25f : 0.75f;
            for (int c = 0; c < 4; ++c) {
                const auto value = [c](const std::uint8_t* row, int column) {
                    return float(row[std::size_t(column) * 4 + std::size_t(c)]);
                };
                const float top =
                    (1 - right) * value(upper, columns[0]) + right * value(upper, columns[1]);
                const float bottom =
                    (1 - right) * value(lower, columns[0]) + right * value(lower, columns[1]);
                *target++ = std::uint8_t(std::lround((1 - below) * top + below * bottom));
            }
        }
    }
    return *Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(bytes));
}

} // namespace

OCRPicture OCRPicture::from(const Image& image) {
    OCRPicture picture;
    picture.image_ = image;
    picture.sourceWidth_ = image.width();
    picture.sourceHeight_ = image.height();
    // A null image keeps its recorded size and is returned untouched.
    if (image.isNull())
        return picture;
    if (image.width() < enlargingWidth) {
        picture.image_ = enlarged(image);
        return picture;
    }
    // Only whole factors of 2 or more shrink the image. `reduced` rounds each side and keeps at
    // least one pixel, so a very flat image never loses its last row.
    const int factor = image.width() / readingWidth;
    if (factor < 2)
        return picture;
    const auto reduced = [factor](int size) {
        return std::max(1, int(std::lround(double(size) / factor)));
    };
    picture.image_ = averaged(image, reduced(image.width()), reduced(image.height()));
    return picture;
}

TextBox OCRPicture::sourceBox(const TextBox& box) const {
    // An unchanged width means the picture was not resized, so the boxes are already in source
    // pixels.
    if (image_.width() == sourceWidth_)
        return box;
    const double scaleX = double(sourceWidth_) / image_.width();
    const double scaleY = double(sourceHeight_) / image_.height();
    // Left and top are floored, while right and bottom are ceiled, so the mapped box covers every
    // source pixel the box touched, clamped to the source. At scale 0.5, after enlarging, x 3 with
    // width 4 maps to 1 through 4, width 3.
    const int left = std::clamp(int(std::floor(box[0] * scaleX)), 0, sourceWidth_);
    const int top = std::clamp(int(std::floor(box[1] * scaleY)), 0, sourceHeight_);
    const int right = std::clamp(int(std::ceil((box[0] + box[2]) * scaleX)), left, sourceWidth_);
    const int bottom = std::clamp(int(std::ceil((box[1] + box[3]) * scaleY)), top, sourceHeight_);
    return {left, top, right - left, bottom - top};
}

} // namespace orvanta
