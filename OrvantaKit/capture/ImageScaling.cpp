#include "OrvantaKit/capture/ImageScaling.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace orvanta {
namespace {

// Source span [begin, end) that target index `i` of `count` covers in `size`.
std::pair<int, int> span(int i, int count, int size) {
    int begin = int(std::int64_t(i) * size / count);
    int end = int(std::int64_t(i + 1) * size / count);
    return {begin, std::max(end, begin + 1)};
}

// Copies one row of pixels with alpha set to 255, a word at a time (one pass, vectorised).
void copyOpaqueRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + std::size_t(x) * 4, 4);
        if constexpr (std::endian::native == std::endian::little)
            pixel |= 0xFF000000u;
        else
            pixel |= 0x000000FFu;
        std::memcpy(out + std::size_t(x) * 4, &pixel, 4);
    }
}

} // namespace

Image scaledBGRA(const std::uint8_t* source, int width, int height, std::size_t sourceStride,
                 int targetWidth, int targetHeight, bool opaque) {
    std::size_t stride = std::size_t(targetWidth) * 4;
    std::vector<std::uint8_t> bytes(stride * std::size_t(targetHeight));
    if (targetWidth == width && targetHeight == height) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = bytes.data() + stride * std::size_t(y);
            const std::uint8_t* in = source + sourceStride * std::size_t(y);
            if (opaque)
                copyOpaqueRow(in, out, width);
            else
                std::memcpy(out, in, stride);
        }
        return *Image::fromBGRA(targetWidth, targetHeight, stride, std::move(bytes));
    }
    std::vector<std::pair<int, int>> columns(targetWidth);
    for (int x = 0; x < targetWidth; ++x)
        columns[x] = span(x, targetWidth, width);
    for (int ty = 0; ty < targetHeight; ++ty) {
        auto [top, bottom] = span(ty, targetHeight, height);
        std::uint8_t* out = bytes.data() + stride * std::size_t(ty);
        for (int tx = 0; tx < targetWidth; ++tx) {
            auto [left, right] = columns[tx];
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int y = top; y < bottom; ++y) {
                const std::uint8_t* p = source + sourceStride * std::size_t(y) + left * 4;
                for (int x = left; x < right; ++x, p += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
            }
            std::uint32_t count = std::uint32_t((bottom - top) * (right - left));
            for (int c = 0; c < 4; ++c)
                out[tx * 4 + c] = std::uint8_t((sum[c] + count / 2) / count);
            if (opaque)
                out[tx * 4 + 3] = 255;
        }
    }
    return *Image::fromBGRA(targetWidth, targetHeight, stride, std::move(bytes));
}

} // namespace orvanta
