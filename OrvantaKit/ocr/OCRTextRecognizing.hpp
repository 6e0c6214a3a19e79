#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <array>
#include <string>
#include <vector>

namespace orvanta {

// Left, top, width and height in the picture's pixels.
using TextBox = std::array<int, 4>;

// The lines of one picture and, when the recogniser knows them, their boxes: either one
// box per line or none. With the boxes may come each line's word height, the lower
// quartile of its words' heights, which a stray mark merged into a word (a mouse pointer)
// does not stretch as it does the box: one per line or none.
struct RecognizedLines {
    std::vector<std::string> texts;
    std::vector<TextBox> boxes;
    std::vector<int> wordHeights;
};

// On-device text recognition: the lines of text on a picture, in reading order.
class OCRTextRecognizing {
  public:
    virtual ~OCRTextRecognizing() = default;
    // Throws on failure.
    virtual std::vector<std::string> recognizeTextLines(const Image& image) = 0;
    // The same lines with their boxes, which tell a title from a footer and a table's
    // cells apart. Throws on failure.
    virtual RecognizedLines recognizeLines(const Image& image) {
        return {recognizeTextLines(image), {}, {}};
    }
};

// One recognised word and whether it opens a new text line of the recogniser's.
struct RecognizedWord {
    std::string text;
    TextBox box;
    bool startsLine = false;

    bool operator==(const RecognizedWord&) const = default;
};

// The raw words of one recognition pass in reading order, before grouping.
class TextRequestPerforming {
  public:
    virtual ~TextRequestPerforming() = default;
    virtual std::vector<RecognizedWord> recognizeWords(const Image& image) = 0;
};

} // namespace orvanta
