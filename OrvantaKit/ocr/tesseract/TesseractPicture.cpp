/*
 * Builds leptonica's 32-bit picture from a BGRA image in one pass while summing each pixel's luma,
 * then inverts every channel when the picture is dark on average; the destructor frees the
 * picture.
 */
#include "OrvantaKit/ocr/tesseract/TesseractPicture.hpp"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <new>

namespace orvanta {

TesseractPicture::TesseractPicture(const Image& image)
    : pix_(pixCreateNoInit(image.width(), image.height(), 32)) {
    if (!pix_)
        throw std::bad_alloc();
    l_uint32* const words = pixGetData(pix_);
    const std::size_t wordsPerLine = std::size_t(pixGetWpl(pix_));
    std::uint64_t luma = 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* pixel = image.row(y);
        l_uint32* word = words + std::size_t(y) * wordsPerLine;
        for (int x = 0; x < image.width(); ++x, pixel += 4, ++word) {
            *word = l_uint32(pixel[2]) << L_RED_SHIFT | l_uint32(pixel[1]) << L_GREEN_SHIFT |
                    l_uint32(pixel[0]) << L_BLUE_SHIFT;
            // Luma with Rec. 601 weights in thousandths, summed in 64 bits: a white pixel adds
            // 255,000.
            luma += 299u * pixel[2] + 587u * pixel[1] + 114u * pixel[0];
        }
    }
    const std::uint64_t pixels = std::uint64_t(image.width()) * std::uint64_t(image.height());
    // Dark means a mean luma below 128: a 100-pixel picture is inverted when its sum is under
    // 12,800,000.
    inverted_ = luma < pixels * 1000u * 128u;
    if (inverted_) {
        // XOR with each channel's full mask turns every channel value v into 255 minus v.
        constexpr l_uint32 colour =
            0xFFu << L_RED_SHIFT | 0xFFu << L_GREEN_SHIFT | 0xFFu << L_BLUE_SHIFT;
        l_uint32* const end = words + std::size_t(image.height()) * wordsPerLine;
        for (l_uint32* word = words; word != end; ++word)
            *word ^= colour;
    }
}

TesseractPicture::~TesseractPicture() {
    pixDestroy(&pix_);
}

} // namespace orvanta
