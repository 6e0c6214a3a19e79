#include "OrvantaKit/ocr/tesseract/TesseractTextRequestPerformer.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/ocr/OCRPicture.hpp"
#include "OrvantaKit/ocr/UnreadInk.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractPicture.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace orvanta {
namespace {

// The resolution declared for a picture read as it is, and for a reduced one (at the
// lower one a reduced slide's large initials are split off their words).
constexpr int sourceResolution = 70;
constexpr int reducedResolution = 96;

// Strips are chosen by the shape of their ink, so a photo's or a logo's edge can be read
// again too; what comes back from such ink is a guess the recogniser is unsure of.
constexpr float stripWordConfidence = 50;

std::vector<RecognizedWord> readWords(tesseract::TessBaseAPI& api, const Image& image,
                                      int resolution, tesseract::PageSegMode mode,
                                      float minimumConfidence = 0) {
    api.SetPageSegMode(mode);
    {
        // Tesseract keeps its own copy.
        TesseractPicture picture(image);
        api.SetImage(picture.pix());
    }
    api.SetSourceResolution(resolution);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw std::runtime_error("Tesseract text recognition failed");
    }
    std::vector<RecognizedWord> words;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_WORD)) {
        do {
            std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text ||
                !iterator->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom) ||
                iterator->Confidence(tesseract::RIL_WORD) < minimumConfidence)
                continue;
            words.push_back({text.get(),
                             {left, top, right - left, bottom - top},
                             iterator->IsAtBeginningOf(tesseract::RIL_TEXTLINE)});
        } while (iterator->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return words;
}

std::vector<RecognizedWord> withUnreadInk(tesseract::TessBaseAPI& api, const Image& image,
                                          const OCRPicture& picture,
                                          std::vector<RecognizedWord> words) {
    std::vector<TextBox> read;
    read.reserve(words.size());
    for (RecognizedWord& word : words) {
        // Tesseract also gives empty words, the boxes of rules and of ink it could not
        // read: they cover nothing read.
        if (!text::trimmed(word.text).empty())
            read.push_back(word.box);
        word.box = picture.sourceBox(word.box);
    }
    for (const TextBox& reducedStrip : UnreadInk::find(picture.image(), read)) {
        const TextBox strip = picture.sourceBox(reducedStrip);
        const std::optional<Image> cropped = image.cropped(
            Rect{double(strip[0]), double(strip[1]), double(strip[2]), double(strip[3])});
        if (!cropped)
            continue;
        std::vector<RecognizedWord> stripWords = readWords(
            api, *cropped, sourceResolution, tesseract::PSM_SINGLE_BLOCK, stripWordConfidence);
        for (RecognizedWord& word : stripWords) {
            word.box[0] += strip[0];
            word.box[1] += strip[1];
        }
        words = UnreadInk::merged(words, strip, stripWords);
    }
    return words;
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
    api_->SetVariable("debug_file", "/dev/null");
    initialized_ = true;
}

std::vector<RecognizedWord> TesseractTextRequestPerformer::recognizeWords(const Image& image) {
    if (image.isNull())
        return {};
    std::lock_guard lock(mutex_);
    ensureEngine();
    const OCRPicture picture = OCRPicture::from(image);
    // Only a reduced reading is checked for unread ink: read at its own size, a meeting
    // window's crop also holds participants' names under their videos, which the page
    // reading rightly leaves out and strips would read as the slide's points.
    std::vector<RecognizedWord> words;
    if (picture.isEnlarged()) {
        words = readWords(*api_, picture.image(), 2 * sourceResolution, tesseract::PSM_AUTO);
        for (RecognizedWord& word : words)
            word.box = picture.sourceBox(word.box);
    } else if (!picture.isReduced()) {
        words = readWords(*api_, image, sourceResolution, tesseract::PSM_AUTO);
    } else {
        words = readWords(*api_, picture.image(), reducedResolution, tesseract::PSM_AUTO);
        words = withUnreadInk(*api_, image, picture, std::move(words));
    }
    // Recognition works in tens of megabytes that the heap would otherwise keep.
    malloc_trim(0);
    return words;
}

} // namespace orvanta
