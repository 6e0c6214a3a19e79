// Reading a wide slide reduced: the reduced picture and its boxes, and the strips of
// text-like ink the reduced reading left out.
#include "OrvantaKit/ocr/OCRPicture.hpp"
#include "OrvantaKit/ocr/UnreadInk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace orvanta {
namespace {

using Colour = std::array<std::uint8_t, 3>;

// A BGRA picture whose pixel at (x, y) is `colour(x, y)` as {r, g, b}.
Image picture(int width, int height, const std::function<Colour(int, int)>& colour) {
    // Rows are packed with no padding, so the stride given to fromBGRA is width × 4 and pixel (x,
    // y) starts at byte (y × width + x) × 4.
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour rgb = colour(x, y);
            std::uint8_t* pixel =
                &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // BGRA order: blue, green, red, then an opaque alpha of 255.
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
            pixel[3] = 255;
        }
    return *Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(bytes));
}

// Reads a pixel back as {r, g, b}, so checks can compare it with the Colour written.
Colour at(const Image& image, int x, int y) {
    const Image::Pixel pixel = image.pixel(x, y);
    return {pixel.r, pixel.g, pixel.b};
}

// Widths from enlargingWidth up to one under twice readingWidth are used unchanged. The picture
// shares the source's pixels, and boxes map back one to one.
TEST(OCRPictureTest, KeepsPicturesUnderTwiceTheReadingWidthAsTheyAre) {
    for (const int width :
         {OCRPicture::enlargingWidth, OCRPicture::readingWidth, 2 * OCRPicture::readingWidth - 1}) {
        const Image source = picture(width, 3, [](int x, int y) {
            return Colour{std::uint8_t(x % 200), std::uint8_t(20 * y), 200};
        });
        const OCRPicture same = OCRPicture::from(source);
        EXPECT_FALSE(same.isReduced()) << width;
        EXPECT_TRUE(same.image().sharesPixelsWith(source)) << width;
        EXPECT_EQ(same.sourceBox({2, 1, 3, 2}), (TextBox{2, 1, 3, 2})) << width;
    }
}

// A slide shown small in a meeting window is read at twice its size; its boxes come back
// in its own pixels.
TEST(OCRPictureTest, EnlargesNarrowPicturesTwiceBetweenTheirPixels) {
    // Black left of column 2, white from it on; a red bottom row.
    const Image source = picture(OCRPicture::enlargingWidth - 1, 3, [](int x, int y) {
        if (y == 2)
            return Colour{255, 0, 0};
        const std::uint8_t grey = x < 2 ? 0 : 255;
        return Colour{grey, grey, grey};
    });
    const OCRPicture twice = OCRPicture::from(source);
    EXPECT_TRUE(twice.isEnlarged());
    EXPECT_FALSE(twice.isReduced());
    // The height of 3 doubles to 6. Enlarged columns 3 and 4 lie between source columns 1 and 2,
    // and rows 3 and 4 between source rows 1 and 2. 255 / 4 = 63.75 rounds to 64, and 3 × 255 / 4
    // = 191.25 rounds to 191.
    ASSERT_EQ(twice.image().width(), 2 * source.width());
    ASSERT_EQ(twice.image().height(), 6);
    EXPECT_EQ(at(twice.image(), 0, 0), (Colour{0, 0, 0}));
    EXPECT_EQ(at(twice.image(), 3, 0)[0], 64);  // a quarter of the way to the white column
    EXPECT_EQ(at(twice.image(), 4, 0)[0], 191); // three quarters
    EXPECT_EQ(at(twice.image(), 5, 1), (Colour{255, 255, 255}));
    EXPECT_EQ(at(twice.image(), 5, 3), (Colour{255, 191, 191})); // a quarter of the red row
    EXPECT_EQ(at(twice.image(), 5, 4), (Colour{255, 64, 64}));   // three quarters
    EXPECT_EQ(at(twice.image(), 5, 5), (Colour{255, 0, 0}));

    // Edges are halved, with left and top rounded down and right and bottom rounded up. The odd
    // box spans 11 to 16 by 1 to 4, which gives 5 to 8 by 0 to 2, that is {5, 0, 3, 2}.
    const struct {
        const char* name;
        TextBox enlargedBox;
        TextBox expected;
    } cases[] = {
        {"even edges: half as large", {10, 2, 20, 4}, {5, 1, 10, 2}},
        {"odd edges: widened to whole pixels", {11, 1, 5, 3}, {5, 0, 3, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twice.sourceBox(c.enlargedBox), c.expected) << c.name;
}

// At twice readingWidth each output pixel averages a 2 × 2 block. One black and one white column
// give 255 / 2 = 127.5, rounded to 128. The 12 rows become 6, of which rows 3 to 5 come from the
// red half.
TEST(OCRPictureTest, AveragesWholeBlocksOfPixels) {
    // Black and white columns in turn, and a red bottom half.
    const auto stripes = [](int x, int y) {
        if (y >= 6)
            return Colour{255, 0, 0};
        const std::uint8_t grey = x % 2 ? 255 : 0;
        return Colour{grey, grey, grey};
    };
    const OCRPicture halved = OCRPicture::from(picture(2 * OCRPicture::readingWidth, 12, stripes));
    EXPECT_TRUE(halved.isReduced());
    ASSERT_EQ(halved.image().width(), OCRPicture::readingWidth);
    ASSERT_EQ(halved.image().height(), 6);
    EXPECT_EQ(at(halved.image(), 0, 0), (Colour{128, 128, 128}));
    EXPECT_EQ(at(halved.image(), OCRPicture::readingWidth - 1, 2), (Colour{128, 128, 128}));
    EXPECT_EQ(at(halved.image(), 5, 3), (Colour{255, 0, 0}));

    // Three times as wide (and a little more): blocks of three, the rest left out.
    const OCRPicture third =
        OCRPicture::from(picture(3 * OCRPicture::readingWidth + 1, 12, stripes));
    ASSERT_EQ(third.image().width(), OCRPicture::readingWidth);
    ASSERT_EQ(third.image().height(), 4);
    EXPECT_EQ(at(third.image(), 0, 0)[0], 85);  // black, white, black
    EXPECT_EQ(at(third.image(), 1, 0)[0], 170); // white, black, white
    EXPECT_EQ(at(third.image(), 2, 3), (Colour{255, 0, 0}));
}

TEST(OCRPictureTest, MapsBoxesBackToTheSourcePixels) {
    const OCRPicture reduced =
        OCRPicture::from(picture(2 * OCRPicture::readingWidth, 1081, [](int, int) {
            return Colour{255, 255, 255};
        }));
    // 1081 rows reduce to 541, so the last reduced row stands for the single source row 1080.
    ASSERT_EQ(reduced.image().height(), 541);
    // Widths scale by exactly 2, and heights by 1081 / 541. A top of 20 becomes 39.96, rounded
    // down to 39, and a bottom of 40 becomes 79.93, rounded up to 80, which gives height 41. A box
    // below the picture collapses to an empty box at its corner.
    const struct {
        const char* name;
        TextBox reducedBox;
        TextBox expected;
    } cases[] = {
        {"inside: twice as large", {10, 20, 100, 20}, {20, 39, 200, 41}},
        {"at the right and bottom edges: cut at the source's edge",
         {900, 530, 60, 11},
         {1800, 1059, 120, 22}},
        {"outside: empty at the edge", {970, 600, 10, 10}, {1920, 1081, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reduced.sourceBox(c.reducedBox), c.expected) << c.name;
}

// What a synthetic slide holds: rectangles of a colour, or a "line of letters" (dark
// vertical strokes one pixel wide, three apart, in words of five letters).
struct Shape {
    // letters draws strokes, noise gives each pixel its own colour, and fill is one flat colour.
    enum Kind { letters, noise, fill } kind;
    TextBox box;
};

Shape letters(int left, int top, int width, int height) {
    return {Shape::letters, {left, top, width, height}};
}

// Shapes are tried in order, and the first that paints a pixel decides it. The gaps between letter
// strokes fall through to later shapes, and finally to white.
Image slide(int width, int height, const std::vector<Shape>& shapes) {
    return picture(width, height, [&](int x, int y) {
        for (const Shape& shape : shapes) {
            const TextBox& b = shape.box;
            if (x < b[0] || y < b[1] || x >= b[0] + b[2] || y >= b[1] + b[3])
                continue;
            const int column = x - b[0];
            switch (shape.kind) {
            case Shape::letters:
                // Five strokes fall within the first 15 columns of every 20, for example 0, 3, 6,
                // 9, 12, then nothing until the next 20. That makes words five letters long.
                if (column % 20 < 15 && column % 3 == 0)
                    return Colour{90, 90, 90};
                break;
            case Shape::noise: {
                // Mixes both coordinates into one byte so that neighbouring pixels differ widely.
                // Green is that byte's complement.
                const auto value = std::uint8_t((x * 7919u + y * 104729u) * 2654435761u >> 24);
                return Colour{value, std::uint8_t(255 - value), value};
            }
            case Shape::fill:
                return Colour{40, 90, 200};
            }
        }
        return Colour{255, 255, 255};
    });
}

// True when inner lies wholly within outer, edges included.
bool contains(const TextBox& outer, const TextBox& inner) {
    return outer[0] <= inner[0] && outer[1] <= inner[1] &&
           outer[0] + outer[2] >= inner[0] + inner[2] && outer[1] + outer[3] >= inner[1] + inner[3];
}

TEST(UnreadInkTest, FindsTextLikeInkNoReadWordCovers) {
    // The box of the first case's letter line. Found strips must contain the expected box and may
    // be larger.
    const TextBox smallPrint{40, 230, 300, 8};
    const struct {
        const char* name;
        std::vector<Shape> shapes;
        std::vector<TextBox> read;
        std::vector<TextBox> expectedInside; // one per strip found, top to bottom
    } cases[] = {
        {"a lone line of small print is found", {letters(40, 230, 300, 8)}, {}, {smallPrint}},
        {"a line the reading covers is not read again",
         {letters(40, 230, 300, 8)},
         {{40, 230, 140, 8}, {200, 230, 140, 8}},
         {}},
        {"a line read only in part is read again whole",
         {letters(40, 230, 300, 8)},
         {{40, 230, 80, 8}},
         {smallPrint}},
        {"a photo-like block is not text", {{Shape::noise, {100, 40, 160, 120}}}, {}, {}},
        {"a chart's bars are not text",
         {{Shape::fill, {60, 60, 30, 150}}, {Shape::fill, {120, 100, 30, 110}}},
         {},
         {}},
        {"large unread letters are not small print", {letters(40, 100, 300, 40)}, {}, {}},
        {"a line beside a photo is found, the photo is not",
         {{Shape::noise, {300, 20, 150, 200}}, letters(20, 120, 200, 8)},
         {},
         {{20, 120, 200, 8}}},
        {"a line beside a table's rule is found, the rule is not",
         {{Shape::fill, {30, 20, 2, 240}}, letters(36, 120, 200, 8)},
         {},
         {{36, 120, 200, 8}}},
        {"the words of a large line far apart are one strip",
         {letters(40, 100, 60, 12), letters(116, 100, 60, 12), letters(192, 100, 60, 12)},
         {},
         {{40, 100, 200, 12}}},
        {"lines side by side far apart are two strips, left to right",
         {letters(20, 100, 100, 8), letters(300, 100, 100, 8)},
         {},
         {{20, 100, 100, 8}, {300, 100, 100, 8}}},
        {"two lines apart are two strips, top to bottom",
         {letters(40, 230, 300, 8), letters(40, 40, 200, 8)},
         {},
         {{40, 40, 200, 8}, smallPrint}},
    };
    for (const auto& c : cases) {
        // Every case draws its shapes on a 480 × 270 white slide and passes the boxes already
        // read.
        const std::vector<TextBox> strips = UnreadInk::find(slide(480, 270, c.shapes), c.read);
        ASSERT_EQ(strips.size(), c.expectedInside.size()) << c.name;
        for (std::size_t i = 0; i < strips.size(); ++i) {
            EXPECT_TRUE(contains(strips[i], c.expectedInside[i])) << c.name;
            // The strip keeps to its line: no taller than the line and its margin.
            EXPECT_LE(strips[i][3], 3 * (c.expectedInside[i][3] + 8)) << c.name;
        }
    }
}

TEST(UnreadInkTest, ReadsAgainOnlyWithinItsBudget) {
    // Thirteen lines, of 400 × 6 letters each, with tops 10, 30, … 250: more unread ink than the
    // budget can take.
    std::vector<Shape> lines;
    for (int top = 10; top < 260; top += 20)
        lines.push_back(letters(40, top, 400, 6));
    const std::vector<TextBox> strips = UnreadInk::find(slide(480, 270, lines), {});
    ASSERT_FALSE(strips.empty());
    EXPECT_LE(int(strips.size()), UnreadInk::maximumStrips);
    double area = 0;
    for (const TextBox& strip : strips)
        area += double(strip[2]) * strip[3];
    // The strips' total area must stay within maximumShare of the slide's 480 × 270 pixels.
    EXPECT_LE(area, UnreadInk::maximumShare * 480 * 270);
}

// Here every word is a 40 × 20 box placed by its left and top.
RecognizedWord word(std::string text, int left, int top, bool startsLine = false) {
    return {std::move(text), {left, top, 40, 20}, startsLine};
}

TEST(UnreadInkTest, MergesTheWordsReadAgainInReadingOrder) {
    // Three lines: Title at y 50, "First point" at y 200, and Second at y 400.
    const std::vector<RecognizedWord> read = {
        word("Title", 100, 50, true), word("First", 100, 200, true), word("point", 150, 200),
        word("Second", 100, 400, true)};
    const struct {
        const char* name;
        TextBox strip;
        std::vector<RecognizedWord> again;
        std::vector<RecognizedWord> expected;
    } cases[] = {
        {"a footer below everything comes last",
         {0, 900, 800, 40},
         {word("Source:", 20, 910, true), word("audit", 70, 910)},
         {read[0], read[1], read[2], read[3], word("Source:", 20, 910, true),
          word("audit", 70, 910)}},
        {"a line between two others goes between them",
         {0, 290, 800, 40},
         {word("note", 20, 300, true)},
         {read[0], read[1], read[2], word("note", 20, 300, true), read[3]}},
        {"words read again replace those read inside the strip, and a line whose first "
         "word is replaced starts at its next word",
         {90, 190, 50, 40},
         {word("Fiirst", 100, 200)},
         {read[0], word("Fiirst", 100, 200, true), word("point", 150, 200, true), read[3]}},
        {"nothing read again leaves the words as they were, but for those inside",
         {0, 390, 800, 40},
         {},
         {read[0], read[1], read[2]}},
    };
    // merged receives the first reading, the strip that was read again, and the words found in it.
    for (const auto& c : cases)
        EXPECT_EQ(UnreadInk::merged(read, c.strip, c.again), c.expected) << c.name;
}

} // namespace
} // namespace orvanta
