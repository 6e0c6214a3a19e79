#pragma once

#include "OrvantaKit/core/Image.hpp"

struct Pix;

namespace orvanta {

// A picture as Tesseract reads it: leptonica's 32-bit RGB, built in one pass from the
// BGRA image (Tesseract's raw-bytes entry would convert a byte copy once more).
// The colour stays: Tesseract's own thresholding looks at each channel, so gold titles
// and text on coloured bands survive that a grey conversion loses. A dark picture is
// inverted: Tesseract reads each line as dark on light first and reads a line again
// inverted when it is unsure, so light text on a dark slide would be read twice.
class TesseractPicture {
  public:
    // Throws std::bad_alloc when leptonica cannot allocate the picture.
    explicit TesseractPicture(const Image& image);
    ~TesseractPicture();
    TesseractPicture(const TesseractPicture&) = delete;
    TesseractPicture& operator=(const TesseractPicture&) = delete;

    Pix* pix() const { return pix_; }
    bool inverted() const { return inverted_; }

  private:
    Pix* pix_ = nullptr;
    bool inverted_ = false;
};

} // namespace orvanta
