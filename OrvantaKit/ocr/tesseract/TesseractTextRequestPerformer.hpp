#pragma once

#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tesseract {
class TessBaseAPI;
}

namespace orvanta {

// Tesseract 5 (LSTM) on one engine instance kept loaded between calls, which is what
// makes it much faster than running the `tesseract` command per frame.
// Calls are serialised: one engine per performer.
class TesseractTextRequestPerformer : public TextRequestPerforming {
  public:
    // `languages` in Tesseract's form ("deu+eng"; the first leads).
    explicit TesseractTextRequestPerformer(std::string languages = "eng");
    ~TesseractTextRequestPerformer() override;

    // The words (RIL_WORD) with their boxes in Tesseract's reading order. A wide picture is
    // read reduced (OCRPicture), then the strips of text-like ink that reading left out
    // (UnreadInk) are read again at full size; boxes are in `image`'s pixels.
    // Throws std::runtime_error when the engine cannot start or recognition fails.
    std::vector<RecognizedWord> recognizeWords(const Image& image) override;

    // Loads the engine (a few tenths of a second) on a thread of its own and returns at
    // once, so that a first recognition that comes later finds it ready. A failure to load
    // is met again by the first recognition, which reports it as without this call.
    void loadEngineEarly();

  private:
    void ensureEngine();

    std::string languages_;
    std::mutex mutex_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    bool initialized_ = false;
    std::thread loader_;
};

} // namespace orvanta
