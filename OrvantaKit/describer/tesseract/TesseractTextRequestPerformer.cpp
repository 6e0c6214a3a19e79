#include "OrvantaKit/describer/tesseract/TesseractTextRequestPerformer.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orvanta {
namespace {

// The colour picture as RGB: Tesseract's own thresholding looks at each channel, so
// gold titles and text on coloured bands survive that a grey conversion loses.
// A dark slide is handed over inverted: Tesseract reads each line as dark on light
// first and reads a line again inverted when it is unsure, so light text on a dark
// slide would be read twice. The daemon still gets the picture as it is.
std::vector<std::uint8_t> rgbPixels(const Image& image) {
    std::vector<std::uint8_t> rgb(std::size_t(image.width()) * std::size_t(image.height()) * 3);
    std::uint8_t* target = rgb.data();
    std::uint64_t luma = 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* pixel = image.row(y);
        for (int x = 0; x < image.width(); ++x, pixel += 4, target += 3) {
            target[0] = pixel[2];
            target[1] = pixel[1];
            target[2] = pixel[0];
            luma += 299u * pixel[2] + 587u * pixel[1] + 114u * pixel[0];
        }
    }
    const std::uint64_t pixels = std::uint64_t(image.width()) * std::uint64_t(image.height());
    if (luma < pixels * 1000u * 128u)
        for (std::uint8_t& value : rgb)
            value = std::uint8_t(255 - value);
    return rgb;
}

} // namespace

TesseractTextRequestPerformer::TesseractTextRequestPerformer(std::string languages)
    : languages_(std::move(languages)), api_(std::make_unique<tesseract::TessBaseAPI>()) {}

TesseractTextRequestPerformer::~TesseractTextRequestPerformer() {
    if (loader_.joinable())
        loader_.join();
    if (initialized_)
        api_->End();
}

void TesseractTextRequestPerformer::loadEngineEarly() {
    std::lock_guard lock(mutex_);
    if (initialized_ || loader_.joinable())
        return;
    loader_ = std::thread([this] {
        std::lock_guard lock(mutex_);
        try {
            ensureEngine();
        } catch (const std::exception&) {
            // The first recognition loads again and reports the failure.
        }
    });
}

void TesseractTextRequestPerformer::ensureEngine() {
    if (initialized_)
        return;
    if (api_->Init(nullptr, languages_.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("Tesseract could not load the language data for " + languages_);
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetVariable("debug_file", "/dev/null");
    initialized_ = true;
}

std::vector<RecognizedWord> TesseractTextRequestPerformer::recognizeWords(const Image& image) {
    if (image.isNull())
        return {};
    std::lock_guard lock(mutex_);
    ensureEngine();
    std::vector<std::uint8_t> rgb = rgbPixels(image);
    api_->SetImage(rgb.data(), image.width(), image.height(), 3, image.width() * 3);
    api_->SetSourceResolution(70);
    if (api_->Recognize(nullptr) != 0) {
        api_->Clear();
        throw std::runtime_error("Tesseract text recognition failed");
    }
    std::vector<RecognizedWord> words;
    std::unique_ptr<tesseract::ResultIterator> iterator(api_->GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_WORD)) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !iterator->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            words.push_back({text.get(),
                             {left, top, right - left, bottom - top},
                             iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE)});
        } while (iterator->Next(tesseract::RIL_WORD));
    }
    api_->Clear();
    // Recognition works in tens of megabytes that the heap would otherwise keep.
    malloc_trim(0);
    return words;
}

} // namespace orvanta
