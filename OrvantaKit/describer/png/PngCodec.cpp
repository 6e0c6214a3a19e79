#include "OrvantaKit/describer/png/PngCodec.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace orvanta::PngCodec {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void writeToFd(png_structp png, png_bytep data, png_size_t length) {
    int fd = *static_cast<int*>(png_get_io_ptr(png));
    std::size_t done = 0;
    while (done < length) {
        ssize_t count = ::write(fd, data + done, length - done);
        if (count <= 0)
            png_error(png, "write failed");
        done += std::size_t(count);
    }
}

void flushNothing(png_structp) {}

void reportError(png_structp png, png_const_charp message) {
    if (auto* text = static_cast<std::string*>(png_get_error_ptr(png)))
        *text = message;
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// One row of premultiplied BGRA as straight RGBA.
void straightRGBA(const std::uint8_t* source, int width, std::uint8_t* target) {
    for (int x = 0; x < width; ++x, source += 4, target += 4) {
        std::uint8_t a = source[3];
        auto unpremultiply = [a](std::uint8_t value) -> std::uint8_t {
            if (a == 255)
                return value;
            if (a == 0)
                return 0;
            return std::uint8_t(std::min(255, (value * 255 + a / 2) / a));
        };
        target[0] = unpremultiply(source[2]);
        target[1] = unpremultiply(source[1]);
        target[2] = unpremultiply(source[0]);
        target[3] = a;
    }
}

bool isOpaque(const Image& image) {
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* pixel = image.row(y);
        for (int x = 0; x < image.width(); ++x, pixel += 4)
            if (pixel[3] != 255)
                return false;
    }
    return true;
}

} // namespace

bool encode(const Image& image, int fd) {
    if (image.isNull())
        return false;
    std::string error;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, reportError, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(std::size_t(image.width()) * 4);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &fd, writeToFd, flushNothing);
    // Fast settings: the file lives for one request, so speed beats size.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // Without transparency, RGB: a quarter less to compress, and the daemon reads it
    // without converting (a screen capture is opaque).
    const bool opaque = isOpaque(image);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (opaque) {
        // Opaque premultiplied BGRA is straight: libpng reorders and drops the alpha byte.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < image.height(); ++y) {
        if (opaque) {
            png_write_row(png, image.row(y));
        } else {
            straightRGBA(image.row(y), image.width(), row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::optional<Image> decode(const std::filesystem::path& path, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error)
            *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::string message;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, reportError, ignoreWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (error)
            *error = message.empty() ? "not a PNG file" : message;
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    std::string refusal;
    if (width > maximumSide || height > maximumSide ||
        std::uint64_t(width) * height > maximumPixels)
        refusal = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, larger than Orvanta reads (at most 100 million pixels and " +
                  "100,000 on a side)";
    std::size_t stride = std::size_t(width) * 4;
    if (refusal.empty()) {
        try {
            pixels.resize(stride * height);
            rows.resize(height);
        } catch (const std::bad_alloc&) {
            refusal = "there is not enough memory to read a picture of " + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels";
        }
    }
    if (!refusal.empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error)
            *error = refusal;
        return std::nullopt;
    }
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + stride * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    // PNG alpha is straight; the kit's images are premultiplied.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        unsigned a = pixels[i + 3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = std::uint8_t((pixels[i + c] * a + 127) / 255);
    }
    return Image::fromBGRA(int(width), int(height), stride, std::move(pixels));
}

} // namespace orvanta::PngCodec
