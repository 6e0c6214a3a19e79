#pragma once

#include "OrvantaKit/core/Image.hpp"
#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

namespace orvanta {

// The picture a slide is first read at: a wide one reduced by a whole factor to about
// `readingWidth` when at least twice as wide, a narrow one enlarged twice, and the way
// from its pixels back to the source's. Pictures less than twice as wide are read as they are: a
// 1440-pixel slide reduced by a factor of 1.5 had its chart legend's colour swatches read as
// letters, and whole factors average whole blocks of pixels.
//
// The recogniser's page work (thresholding, layout analysis, page-sized buffers) grows
// with the pixel count, while each text line is scaled to the network's own height
// before it is read, so a wide slide read reduced costs far less and reads the same,
// except a lone line of small print, which the reduced reading can take for noise
// (UnreadInk finds such lines again).
//
// A meeting window shows a shared slide at 500 to 700 pixels, where its letters are a
// few pixels tall: enlarged, they are read as at a larger size (a white title on a
// coloured band that came through a video codec was not read at all at 640 pixels).
class OCRPicture {
  public:
    static constexpr int readingWidth = 960;
    static constexpr int enlargingWidth = 800;

    // `image` reduced by the whole factor `image.width() / readingWidth` (each pixel the
    // mean of the block it covers); enlarged twice (bilinear) when narrower than
    // `enlargingWidth`; otherwise `image` itself.
    static OCRPicture from(const Image& image);

    const Image& image() const { return image_; }
    bool isReduced() const { return image_.width() < sourceWidth_; }
    bool isEnlarged() const { return image_.width() > sourceWidth_; }

    // A box in this picture's pixels as the source's pixels, widened to whole source
    // pixels and kept inside the source.
    TextBox sourceBox(const TextBox& box) const;

  private:
    Image image_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
};

} // namespace orvanta
