#include "OrvantaKit/describer/tesseract/TesseractTextRecognizer.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/describer/tesseract/TesseractTextRequestPerformer.hpp"

namespace orvanta {

TesseractTextRecognizer::TesseractTextRecognizer()
    : performer_(std::make_shared<TesseractTextRequestPerformer>()) {}

TesseractTextRecognizer::TesseractTextRecognizer(std::shared_ptr<TextRequestPerforming> performer)
    : performer_(std::move(performer)) {}

std::vector<std::string> TesseractTextRecognizer::recognizeTextLines(const Image& image) {
    std::vector<std::string> lines;
    for (const auto& raw : performer_->recognizeText(image)) {
        std::string line = text::trimmed(raw);
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace orvanta
