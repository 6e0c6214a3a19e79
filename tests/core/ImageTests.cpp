#include "OrvantaKit/core/Image.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Image, FilledStoresPremultipliedBGRA) {
    Image image = Image::filled(4, 2, 1.0, 0.5, 0.0);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(image.pixel(3, 1), (Image::Pixel{0, 128, 255, 255}));
}

TEST(Image, RejectsBuffersThatDoNotFit) {
    EXPECT_FALSE(Image::fromBGRA(2, 2, 4, std::vector<std::uint8_t>(16)).has_value());
    EXPECT_FALSE(Image::fromBGRA(2, 2, 8, std::vector<std::uint8_t>(15)).has_value());
    EXPECT_TRUE(Image::fromBGRA(2, 2, 12, std::vector<std::uint8_t>(24)).has_value());
}

TEST(Image, CropUsesWholePixelsAndClipsToTheImage) {
    std::vector<std::uint8_t> bytes(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bytes[(y * 4 + x) * 4] = std::uint8_t(y * 10 + x);
    Image image = *Image::fromBGRA(4, 4, 16, bytes);

    auto inner = image.cropped(Rect{1.5, 1.2, 1.0, 1.0}); // widens to x 1..3, y 1..3
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->width(), 2);
    EXPECT_EQ(inner->height(), 2);
    EXPECT_EQ(inner->pixel(0, 0).b, 11);
    EXPECT_EQ(inner->pixel(1, 1).b, 22);

    auto clipped = image.cropped(Rect{2, 2, 10, 10});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->width(), 2);
    EXPECT_EQ(clipped->pixel(1, 1).b, 33);

    EXPECT_FALSE(image.cropped(Rect{5, 5, 2, 2}));
}

TEST(Image, CopiesSharePixels) {
    Image image = Image::filled(2, 2, 0, 0, 0);
    Image copy = image;
    EXPECT_TRUE(copy.sharesPixelsWith(image));
}

} // namespace
} // namespace orvanta
