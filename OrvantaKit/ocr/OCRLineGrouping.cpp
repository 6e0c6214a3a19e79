/*
 * Walks the recogniser's words in order and feeds each trimmed word to a `LineBuilder`. The
 * builder joins words into one line until the recogniser starts a new line, a separator word
 * appears or the gap to the previous word is too wide. `finish` then appends the line's text,
 * union box and lower-quartile height to the shared `RecognizedLines`. Boxes are read as left,
 * top, width, height.
 */
#include "OrvantaKit/ocr/OCRLineGrouping.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace orvanta::OCRLineGrouping {
namespace {

bool isSeparator(const std::string& text) {
    return text == "|" || text == "||" || text == "\u00a6";
}

class LineBuilder {
  public:
    explicit LineBuilder(RecognizedLines& result) : result_(result) {}

    // With no line open there is nothing to join. The gap runs from the previous word's right edge
    // and is compared with the taller of the two heights: heights 10 and 12 allow up to 14.4
    // pixels. Overlapping words give a negative gap and always fit.
    bool fits(const TextBox& box) const {
        if (!lastWord_)
            return false;
        const int gap = box[0] - ((*lastWord_)[0] + (*lastWord_)[2]);
        return gap <= wideGapInWordHeights * std::max(box[3], (*lastWord_)[3]);
    }

    void add(const std::string& text, const TextBox& box) {
        if (!lastWord_) {
            text_ = text;
            bounds_ = box;
        } else {
            text_ += " " + text;
            const int right = std::max(bounds_[0] + bounds_[2], box[0] + box[2]);
            const int bottom = std::max(bounds_[1] + bounds_[3], box[1] + box[3]);
            bounds_[0] = std::min(bounds_[0], box[0]);
            bounds_[1] = std::min(bounds_[1], box[1]);
            bounds_[2] = right - bounds_[0];
            bounds_[3] = bottom - bounds_[1];
        }
        lastWord_ = box;
        heights_.push_back(box[3]);
    }

    void finish() {
        if (lastWord_) {
            result_.texts.push_back(text_);
            result_.boxes.push_back(bounds_);
            // After `nth_element`, index (n - 1) / 4 holds the lower quartile. For heights 10, 11
            // and 30 that is index 0, giving 10, so a tall stray mark is ignored.
            const auto quartile = heights_.begin() + std::ptrdiff_t((heights_.size() - 1) / 4);
            std::nth_element(heights_.begin(), quartile, heights_.end());
            result_.wordHeights.push_back(*quartile);
        }
        lastWord_.reset();
        heights_.clear();
    }

  private:
    RecognizedLines& result_;
    std::string text_;
    TextBox bounds_{};
    std::optional<TextBox> lastWord_;
    std::vector<int> heights_;
};

} // namespace

RecognizedLines group(const std::vector<RecognizedWord>& words) {
    RecognizedLines result;
    LineBuilder line(result);
    for (const auto& word : words) {
        const std::string text = text::trimmed(word.text);
        // A separator closes the open line even though the separator itself is then dropped, so
        // the words on either side never join.
        if (word.startsLine || isSeparator(text))
            line.finish();
        if (text.empty() || isSeparator(text))
            continue;
        if (!line.fits(word.box))
            line.finish();
        line.add(text, word.box);
    }
    line.finish();
    return result;
}

} // namespace orvanta::OCRLineGrouping
