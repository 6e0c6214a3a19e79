#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <string>
#include <vector>

namespace orvanta {

// On-device text recognition: the lines of text on a picture, in reading order.
class OCRTextRecognizing {
  public:
    virtual ~OCRTextRecognizing() = default;
    // Throws on failure.
    virtual std::vector<std::string> recognizeTextLines(const Image& image) = 0;
};

// The raw strings of one recognition pass, before trimming.
class TextRequestPerforming {
  public:
    virtual ~TextRequestPerforming() = default;
    virtual std::vector<std::string> recognizeText(const Image& image) = 0;
};

} // namespace orvanta
