#pragma once

#include "OrvantaKit/describer/OCRTextRecognizing.hpp"

#include <memory>

namespace orvanta {

// Trimmed, non-empty recognised lines in reading order, from a request performer
// (Tesseract by default).
class TesseractTextRecognizer : public OCRTextRecognizing {
  public:
    TesseractTextRecognizer();
    explicit TesseractTextRecognizer(std::shared_ptr<TextRequestPerforming> performer);

    std::vector<std::string> recognizeTextLines(const Image& image) override;

  private:
    std::shared_ptr<TextRequestPerforming> performer_;
};

} // namespace orvanta
