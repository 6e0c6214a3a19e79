#pragma once

#include "OrvantaKit/core/Image.hpp"
#include "OrvantaKit/ocr/OCRTextRecognizing.hpp"

#include <vector>

namespace orvanta {

// Text-like ink that a reading left out: a line or a few lines of small print (ink in a
// band of plausible text height, wider than tall and dense like letters, not a photo or a
// chart's body) that no recognised word covers. Reading a reduced picture can take such a
// lone line for noise or leave out a title on a dark band; reading just its strip again at
// full size recovers it.
namespace UnreadInk {

// At most this many strips per picture, covering together at most this share of it,
// so a picture-heavy slide costs little more than its reduced reading.
constexpr int maximumStrips = 4;
constexpr double maximumShare = 0.15;

// Strips of `image` (with a margin for the recogniser) holding ink that `read` (word
// boxes in `image`'s pixels) does not cover, top to bottom and left to right.
std::vector<TextBox> find(const Image& image, const std::vector<TextBox>& read);

// `words` with the words read again in `strip` in place of those whose centre lies in
// it, placed in reading order before the first line whose middle is not above the
// strip's.
std::vector<RecognizedWord> merged(const std::vector<RecognizedWord>& words, const TextBox& strip,
                                   const std::vector<RecognizedWord>& stripWords);

} // namespace UnreadInk

} // namespace orvanta
