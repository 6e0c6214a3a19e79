#include "OrvantaKit/watch/ContentRegionMask.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvanta {
namespace {

constexpr double lowFrequencyLimit = 2.5;

} // namespace

ContentRegionMask::ContentRegionMask(int gridSize, int requiredEvidenceTicks,
                                     std::uint8_t changeEpsilon, double decay)
    : gridSize_(std::max(gridSize, 1)), requiredEvidenceTicks_(std::max(requiredEvidenceTicks, 1)),
      changeEpsilon_(changeEpsilon), decay_(std::clamp(decay, 0.0, 0.999)),
      frequencies_(std::size_t(gridSize_) * std::size_t(gridSize_), 0.0) {}

void ContentRegionMask::observe(const std::vector<std::uint8_t>& luma, Size frameSize) {
    std::lock_guard lock(mutex_);
    const std::size_t cellCount = std::size_t(gridSize_) * std::size_t(gridSize_);
    if (luma.size() != cellCount || !(frameSize.width > 0) || !(frameSize.height > 0)) {
        resetLearningLocked();
        return;
    }
    if (previousFrameSize_ && *previousFrameSize_ != frameSize)
        resetLearningLocked();
    previousFrameSize_ = frameSize;
    if (!previousLuma_) {
        previousLuma_ = luma;
        return;
    }

    ++evidenceTicks_;
    bool anyChanged = false;
    for (std::size_t k = 0; k < cellCount; ++k) {
        bool changed = std::abs(int(luma[k]) - int((*previousLuma_)[k])) >= int(changeEpsilon_);
        anyChanged = anyChanged || changed;
        frequencies_[k] = (changed ? 1.0 : 0.0) + decay_ * frequencies_[k];
    }
    hasSeenDiscreteChange_ = hasSeenDiscreteChange_ || anyChanged;

    contentRect_.reset();
    chromeRegions_.clear();
    if (evidenceTicks_ >= requiredEvidenceTicks_ && hasSeenDiscreteChange_) {
        if (auto cells = largestLowFrequencyRectLocked()) {
            const double cellWidth = frameSize.width / gridSize_;
            const double cellHeight = frameSize.height / gridSize_;
            Rect rect = Rect{cellWidth * cells->column, cellHeight * cells->row,
                             cellWidth * cells->width, cellHeight * cells->height}
                            .integral();
            if (rect.width > 0 && rect.height > 0) {
                contentRect_ = rect;
                chromeRegions_ =
                    inverseRegions(rect, Rect{0, 0, frameSize.width, frameSize.height});
            }
        }
    }
    previousLuma_ = luma;
}

std::optional<ContentRegionMask::CellRect>
ContentRegionMask::largestLowFrequencyRectLocked() const {
    const int n = gridSize_;
    const int minimumArea = std::max(16, n * n / 8);
    std::vector<int> heights(std::size_t(n), 0);
    std::optional<CellRect> best;
    int bestArea = 0;
    std::vector<int> stack;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            bool low =
                frequencies_[std::size_t(r) * std::size_t(n) + std::size_t(c)] < lowFrequencyLimit;
            heights[std::size_t(c)] = low ? heights[std::size_t(c)] + 1 : 0;
        }
        stack.clear();
        for (int k = 0; k <= n; ++k) {
            const int current = k < n ? heights[std::size_t(k)] : 0;
            while (!stack.empty() && current < heights[std::size_t(stack.back())]) {
                const int height = heights[std::size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const int width = k - left;
                const int area = width * height;
                if (area >= minimumArea && (!best || area > bestArea)) {
                    best = CellRect{left, r - height + 1, width, height};
                    bestArea = area;
                }
            }
            stack.push_back(k);
        }
    }
    return best;
}

std::vector<Rect> ContentRegionMask::inverseRegions(const Rect& content, const Rect& bounds) {
    const Rect candidates[] = {
        {bounds.minX(), bounds.minY(), bounds.width, content.minY() - bounds.minY()},
        {bounds.minX(), content.maxY(), bounds.width, bounds.maxY() - content.maxY()},
        {bounds.minX(), content.minY(), content.minX() - bounds.minX(), content.height},
        {content.maxX(), content.minY(), bounds.maxX() - content.maxX(), content.height},
    };
    std::vector<Rect> regions;
    for (const Rect& candidate : candidates)
        if (candidate.width > 0 && candidate.height > 0)
            regions.push_back(candidate);
    return regions;
}

std::optional<Rect> ContentRegionMask::contentRect() const {
    std::lock_guard lock(mutex_);
    return contentRect_;
}

std::vector<Rect> ContentRegionMask::chromeRegions() const {
    std::lock_guard lock(mutex_);
    return chromeRegions_;
}

bool ContentRegionMask::isConfident() const {
    std::lock_guard lock(mutex_);
    return contentRect_.has_value();
}

void ContentRegionMask::reset() {
    std::lock_guard lock(mutex_);
    resetLearningLocked();
}

void ContentRegionMask::resetLearningLocked() {
    previousLuma_.reset();
    previousFrameSize_.reset();
    std::fill(frequencies_.begin(), frequencies_.end(), 0.0);
    evidenceTicks_ = 0;
    hasSeenDiscreteChange_ = false;
    contentRect_.reset();
    chromeRegions_.clear();
}

} // namespace orvanta
