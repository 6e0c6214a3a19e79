// The describer's backends on their real libraries: libpng and Tesseract's line handling.
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/describer/tesseract/TesseractTextRecognizer.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanta {
namespace {

TEST(PngCodecTest, RoundTripIsLosslessForOpaqueAndTranslucentPixels) {
    testing::TempDirectory folder;
    std::vector<std::uint8_t> bytes(3 * 2 * 4);
    const std::uint8_t pixels[] = {10,  20, 30, 255, 0, 0, 0, 0,   40, 40, 40, 128,
                                   255, 0,  0,  255, 1, 2, 3, 255, 90, 60, 30, 200};
    std::copy(std::begin(pixels), std::end(pixels), bytes.begin());
    Image image = *Image::fromBGRA(3, 2, 12, bytes);
    TemporaryPngFile file(folder.path(), "t-", image, PngCodec::encode);
    auto decoded = PngCodec::decode(file.path());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded->pixel(x, y), image.pixel(x, y)) << x << "," << y;

    std::ofstream(folder / "bad.png") << "not a png";
    std::string error;
    EXPECT_FALSE(PngCodec::decode(folder / "bad.png", &error));
    EXPECT_FALSE(error.empty());
}

class FixedWords : public TextRequestPerforming {
  public:
    std::vector<RecognizedWord> recognizeWords(const Image&) override {
        return {{"  Title \n", {0, 0, 50, 20}, true}, {"", {0, 30, 5, 20}, true},
                {" \t", {0, 60, 5, 20}, true},        {"\u2022", {0, 90, 10, 20}, true},
                {"point", {15, 90, 40, 20}, false},   {"last\n", {0, 120, 40, 20}, true}};
    }
};

TEST(TesseractTextRecognizerTest, TrimsAndDropsEmptyLinesInOrder) {
    TesseractTextRecognizer recognizer(std::make_shared<FixedWords>());
    EXPECT_EQ(recognizer.recognizeTextLines(Image::filled(2, 2, 1, 1, 1)),
              (std::vector<std::string>{"Title", "\u2022 point", "last"}));
}

} // namespace
} // namespace orvanta
