/*
 * Reads an image into lines by asking the performer for its words and grouping them with
 * OCRLineGrouping; recognizeTextLines keeps only the texts of that grouping.
 */
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"

#include "OrvantaKit/ocr/OCRLineGrouping.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRequestPerformer.hpp"

namespace orvanta {

TesseractTextRecognizer::TesseractTextRecognizer(std::string languages)
    : performer_(std::make_shared<TesseractTextRequestPerformer>(std::move(languages))) {}

TesseractTextRecognizer::TesseractTextRecognizer(std::shared_ptr<TextRequestPerforming> performer)
    : performer_(std::move(performer)) {}

std::vector<std::string> TesseractTextRecognizer::recognizeTextLines(const Image& image) {
    // The boxes and word heights are computed too and then dropped.
    return recognizeLines(image).texts;
}

RecognizedLines TesseractTextRecognizer::recognizeLines(const Image& image) {
    return OCRLineGrouping::group(performer_->recognizeWords(image));
}

} // namespace orvanta
