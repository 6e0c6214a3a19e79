#pragma once

#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

#include <memory>
#include <string>

namespace orvanta {

// Recognised lines in reading order with their boxes, from a request performer's words
// (Tesseract by default): trimmed, non-empty, cut at wide gaps (OCRLineGrouping).
class TesseractTextRecognizer : public OCRTextRecognizing {
  public:
    // `languages` in Tesseract's form ("deu+eng").
    explicit TesseractTextRecognizer(std::string languages = "eng");
    explicit TesseractTextRecognizer(std::shared_ptr<TextRequestPerforming> performer);

    std::vector<std::string> recognizeTextLines(const Image& image) override;
    RecognizedLines recognizeLines(const Image& image) override;

  private:
    std::shared_ptr<TextRequestPerforming> performer_;
};

} // namespace orvanta
