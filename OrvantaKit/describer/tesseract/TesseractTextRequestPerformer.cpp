#include "OrvantaKit/describer/tesseract/TesseractTextRequestPerformer.hpp"

#include "OrvantaKit/describer/tesseract/TesseractPicture.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>

#include <stdexcept>

namespace orvanta {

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
    {
        // Tesseract keeps its own copy.
        TesseractPicture picture(image);
        api_->SetImage(picture.pix());
    }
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
