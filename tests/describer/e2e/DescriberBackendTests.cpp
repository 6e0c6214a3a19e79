// The describer's backends on their real libraries: libpng, the picture handed to
// Tesseract and Tesseract's line handling.
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractPicture.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <array>
#include <fstream>

namespace orvanta {
namespace {

// Opaque pictures (every screen capture) are written as RGB, others keep their alpha.
TEST(PngCodecTest, RoundTripIsLosslessForOpaqueAndTranslucentPixels) {
    // The one temporary folder holds both encoded pictures and, at the end, the corrupt file.
    testing::TempDirectory folder;
    // Each case pairs a 3 x 2 BGRA picture with the colour type the encoder must choose. The first
    // has alphas of 0, 128 and 200 among its pixels, so it needs RGBA (6). The second has every
    // alpha at 255, so it is written as RGB (2).
    struct Case {
        std::vector<std::uint8_t> bgra;
        char colourType; // byte 25 of the file: 2 RGB, 6 RGBA
    } cases[] = {
        {{10,  20, 30, 255, 0, 0, 0, 0,   40, 40, 40, 128,
          255, 0,  0,  255, 1, 2, 3, 255, 90, 60, 30, 200},
         6},
        {{10,  20, 30, 255, 0, 0, 0, 255, 40, 40, 40, 255,
          255, 0,  0,  255, 1, 2, 3, 255, 90, 60, 30, 255},
         2},
    };
    for (const auto& c : cases) {
        // The stride of 12 is 3 pixels of 4 bytes, so the rows carry no padding.
        Image image = *Image::fromBGRA(3, 2, 12, c.bgra);
        TemporaryPngFile file(folder.path(), "t-", image, PngCodec::encode);
        std::ifstream written(file.path(), std::ios::binary);
        // The colour type sits at index 25: 8 signature bytes, then the IHDR chunk's 4-byte
        // length, 4-byte type, 4-byte width and 4-byte height, then 1 byte of bit depth.
        std::string header(26, '\0');
        written.read(header.data(), 26);
        EXPECT_EQ(header[25], c.colourType);
        // Each pixel is compared whole, alpha included. In the first case this covers the fully
        // transparent (0, 0, 0, 0) pixel as well as the half-translucent ones.
        auto decoded = PngCodec::decode(file.path());
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width(), 3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(decoded->pixel(x, y), image.pixel(x, y))
                    << x << "," << y << " type " << int(c.colourType);
    }

    // The file does not begin with the PNG signature, so decode must fail and fill in the error
    // text.
    std::ofstream(folder / "bad.png") << "not a png";
    std::string error;
    EXPECT_FALSE(PngCodec::decode(folder / "bad.png", &error));
    EXPECT_FALSE(error.empty());
}

// A PNG file whose header claims `width` x `height` pixels, followed by a few bytes of
// picture data: what a hostile or damaged file looks like before its pixels are read.
void writePngHeader(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    // A bitwise CRC-32 over a chunk's type and data, as every PNG chunk carries. The mask `0u - (c
    // & 1u)` is all ones when the low bit is set and zero otherwise, so the constant is XORed in
    // only on those steps, without a branch.
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // The most significant byte comes first, which is how PNG stores lengths, widths and heights.
    auto bigEndian = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data only, while the CRC covers the type and the data.
        return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc(type + data));
    };
    // The explicit length of 5 keeps the embedded zero bytes, which a plain string literal would
    // cut off at the first zero.
    std::string ihdr = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5);
    // The temporary ofstream closes at the end of the statement, so the whole file is on disk
    // before decode reads it.
    std::ofstream(path, std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
        << chunk("IDAT", std::string("\x78\x9c\x63\0\0\0\x01\0\x01", 9)) << chunk("IEND", "");
}

TEST(PngCodecTest, HeadersClaimingHugePicturesAreRefusedBeforeTheirPixelsAreAllocated) {
    testing::TempDirectory folder;
    // Each size breaks a limit. 10^12 and 1.6 x 10^9 pixels are far over 100 million. 100,001 x 1
    // is small in total but over the per-side limit. 20,000 x 5,001 = 100,020,000 pixels, just
    // over 100 million with both sides under 100,000.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1'000'000, 1'000'000}, {40'000, 40'000}, {100'001, 1}, {1, 100'001}, {20'000, 5'001}};
    for (auto [width, height] : sizes) {
        // The same path is overwritten on each pass.
        writePngHeader(folder / "huge.png", width, height);
        std::string error;
        EXPECT_FALSE(PngCodec::decode(folder / "huge.png", &error)) << width << "x" << height;
        // The message repeats the header's own dimensions, so the refusal comes from the header
        // alone and needs no pixel data.
        EXPECT_EQ(error, "the picture is " + std::to_string(width) + " x " +
                             std::to_string(height) +
                             " pixels, larger than Orvanta reads (at most 100 million pixels "
                             "and 100,000 on a side)");
    }
}

TEST(PngCodecTest, ALongThinPictureWithinTheLimitsIsRead) {
    testing::TempDirectory folder;
    // 1 x 20,000 is 20,000 pixels with a long side of 20,000, which is inside both limits.
    Image thin = Image::filled(1, 20'000, 0.8, 0.4, 0.2);
    TemporaryPngFile file(folder.path(), "thin-", thin, PngCodec::encode);
    auto decoded = PngCodec::decode(file.path());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 1);
    EXPECT_EQ(decoded->height(), 20'000);
}

// Each pixel keeps its red, green and blue (read from rows of any stride); a dark
// picture is handed over inverted, a light one as it is.
TEST(TesseractPictureTest, KeepsColoursAndInvertsDarkPictures) {
    using RGB = std::array<int, 3>;
    struct Case {
        // The colours are given as red, green, blue and are written into the BGRA row below.
        std::vector<RGB> pixels; // 3 x 1
        bool inverted;
    } cases[] = {
        {{{255, 255, 255}, {212, 175, 55}, {200, 30, 10}}, false},
        {{{0, 0, 0}, {20, 40, 200}, {255, 230, 0}}, true},
    };
    for (const Case& test : cases) {
        // 16 bytes hold room for four pixels but the picture is three wide. The fourth slot keeps
        // its 0x55 filler, so the conversion must go by the width, not the stride.
        constexpr std::size_t stride = 4 * 4; // one unused pixel at the end of the row
        std::vector<std::uint8_t> bgra(stride, 0x55);
        for (std::size_t x = 0; x < 3; ++x) {
            const RGB& pixel = test.pixels[x];
            // BGRA order puts blue at offset 0 and red at offset 2, so the RGB indices are
            // reversed.
            bgra[4 * x] = std::uint8_t(pixel[2]);
            bgra[4 * x + 1] = std::uint8_t(pixel[1]);
            bgra[4 * x + 2] = std::uint8_t(pixel[0]);
            bgra[4 * x + 3] = 255;
        }
        auto image = Image::fromBGRA(3, 1, stride, std::move(bgra));
        ASSERT_TRUE(image);
        TesseractPicture picture(*image);
        EXPECT_EQ(picture.inverted(), test.inverted);
        ASSERT_EQ(pixGetWidth(picture.pix()), 3);
        ASSERT_EQ(pixGetHeight(picture.pix()), 1);
        EXPECT_EQ(pixGetDepth(picture.pix()), 32);
        EXPECT_EQ(pixGetSpp(picture.pix()), 3); // no alpha for Tesseract to strip
        for (int x = 0; x < 3; ++x) {
            RGB read{};
            pixGetRGBPixel(picture.pix(), x, 0, &read[0], &read[1], &read[2]);
            RGB expected = test.pixels[std::size_t(x)];
            // When the picture is inverted each channel is expected as 255 minus the original,
            // e.g. (20, 40, 200) is read back as (235, 215, 55).
            if (test.inverted)
                for (int& value : expected)
                    value = 255 - value;
            EXPECT_EQ(read, expected) << "pixel " << x;
        }
    }
}

// Replaces the Tesseract request with six fixed words, so only TesseractTextRecognizer's line
// handling is exercised.
class FixedWords : public TextRequestPerforming {
  public:
    std::vector<RecognizedWord> recognizeWords(const Image&) override {
        // Among these words, "point" alone has false in its third field and shares the bullet's
        // row at y 90. The expected output shows it following the bullet on that line.
        return {{"  Title \n", {0, 0, 50, 20}, true}, {"", {0, 30, 5, 20}, true},
                {" \t", {0, 60, 5, 20}, true},        {"\u2022", {0, 90, 10, 20}, true},
                {"point", {15, 90, 40, 20}, false},   {"last\n", {0, 120, 40, 20}, true}};
    }
};

TEST(TesseractTextRecognizerTest, TrimsAndDropsEmptyLinesInOrder) {
    TesseractTextRecognizer recognizer(std::make_shared<FixedWords>());
    // The surrounding whitespace is trimmed from "Title" and "last", the empty and whitespace-only
    // words yield no lines, and the order is kept. The 2 x 2 image is never looked at by the stub.
    EXPECT_EQ(recognizer.recognizeTextLines(Image::filled(2, 2, 1, 1, 1)),
              (std::vector<std::string>{"Title", "\u2022 point", "last"}));
}

} // namespace
} // namespace orvanta
