#include "OrvantaKit/describer/tesseract/TesseractTextRequestPerformer.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvanta {
namespace {

// Rec. 601 luma; dark slides are inverted so the text is dark on light, which is what
// the recogniser reads best and spares it a second, inverted pass per line.
std::vector<std::uint8_t> darkTextOnLight(const Image& image) {
    std::vector<std::uint8_t> grey(std::size_t(image.width()) * std::size_t(image.height()));
    std::uint64_t total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* pixel = image.row(y);
        std::uint8_t* target = grey.data() + std::size_t(y) * std::size_t(image.width());
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            auto luma = std::uint8_t((299u * pixel[2] + 587u * pixel[1] + 114u * pixel[0]) / 1000u);
            target[x] = luma;
            total += luma;
        }
    }
    if (total < 110u * grey.size()) {
        for (auto& value : grey)
            value = std::uint8_t(255 - value);
    }
    return grey;
}

} // namespace

TesseractTextRequestPerformer::TesseractTextRequestPerformer()
    : api_(std::make_unique<tesseract::TessBaseAPI>()) {}

TesseractTextRequestPerformer::~TesseractTextRequestPerformer() {
    if (initialized_)
        api_->End();
}

void TesseractTextRequestPerformer::ensureEngine() {
    if (initialized_)
        return;
    if (api_->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("Tesseract could not load the English language data");
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetVariable("debug_file", "/dev/null");
    initialized_ = true;
}

std::vector<std::string> TesseractTextRequestPerformer::recognizeText(const Image& image) {
    if (image.isNull())
        return {};
    std::lock_guard lock(mutex_);
    ensureEngine();
    std::vector<std::uint8_t> grey = darkTextOnLight(image);
    api_->SetImage(grey.data(), image.width(), image.height(), 1, image.width());
    api_->SetSourceResolution(70);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        throw std::runtime_error("Tesseract text recognition failed");
    }
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api_->GetIterator());
    if (iterator) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text)
                lines.emplace_back(text.get());
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    api_->Clear();
    return lines;
}

} // namespace orvanta
