#include "OrvantaKit/watch/ChangeRegionTracker.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvanta {

ChangeRegionTracker::ChangeRegionTracker(int gridSize, std::uint8_t changeEpsilon)
    : gridSize_(std::max(gridSize, 1)), changeEpsilon_(changeEpsilon),
      activity_(std::size_t(gridSize_) * std::size_t(gridSize_), 0.0) {}

void ChangeRegionTracker::observe(const std::vector<std::uint8_t>& luma, Size frameSize) {
    std::lock_guard lock(mutex_);
    const int n = gridSize_;
    const std::size_t cellCount = std::size_t(n) * std::size_t(n);
    if (luma.size() != cellCount || !(frameSize.width > 0) || !(frameSize.height > 0)) {
        resetLocked();
        return;
    }
    if (previousFrameSize_ && *previousFrameSize_ != frameSize)
        resetLocked();
    previousFrameSize_ = frameSize;
    if (!previousLuma_) {
        previousLuma_ = luma;
        return;
    }
    std::vector<bool> changed(cellCount);
    for (std::size_t k = 0; k < cellCount; ++k)
        changed[k] = std::abs(int(luma[k]) - int((*previousLuma_)[k])) >= int(changeEpsilon_);
    previousLuma_ = luma;

    ++observedTicks_;
    // The first ticks only learn which cells are busy: before that, an animated tile's
    // first change would look just like a slide's.
    std::optional<CellRect> group;
    if (observedTicks_ > minimumObservedTicks)
        group = groupChangeLocked(changed);
    if (group) {
        const double cellWidth = frameSize.width / n;
        const double cellHeight = frameSize.height / n;
        if (group->area() == n * n)
            contentRect_.reset(); // the whole frame: nothing to restrict
        else
            contentRect_ = Rect{cellWidth * group->column, cellHeight * group->row,
                                cellWidth * group->width, cellHeight * group->height}
                               .integral();
    }
    // A slide change every few seconds decays away long before it could make its
    // cells look busy; chrome that changes every tick or two stays above the limit.
    for (std::size_t k = 0; k < cellCount; ++k)
        activity_[k] = decay * activity_[k] + (changed[k] ? 1.0 : 0.0);
}

std::optional<ChangeRegionTracker::CellRect>
ChangeRegionTracker::groupChangeLocked(const std::vector<bool>& changed) const {
    const int n = gridSize_;
    auto quiet = [&](int r, int c) {
        return activity_[std::size_t(r) * std::size_t(n) + std::size_t(c)] < busyLimit;
    };
    // The bounding box of the quiet cells that changed.
    int top = n, bottom = -1, left = n, right = -1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (changed[std::size_t(r) * std::size_t(n) + std::size_t(c)] && quiet(r, c)) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
    const int minimumArea = (n * n + 3) / 4;
    if (bottom < 0 || (bottom - top + 1) * (right - left + 1) < minimumArea)
        return std::nullopt;

    // The largest rectangle of quiet cells inside it (histogram method).
    const int width = right - left + 1;
    std::vector<int> heights(std::size_t(width), 0);
    std::vector<int> stack;
    std::optional<CellRect> best;
    for (int r = top; r <= bottom; ++r) {
        for (int c = 0; c < width; ++c)
            heights[std::size_t(c)] = quiet(r, left + c) ? heights[std::size_t(c)] + 1 : 0;
        stack.clear();
        for (int k = 0; k <= width; ++k) {
            const int current = k < width ? heights[std::size_t(k)] : 0;
            while (!stack.empty() && current < heights[std::size_t(stack.back())]) {
                const int height = heights[std::size_t(stack.back())];
                stack.pop_back();
                const int from = stack.empty() ? 0 : stack.back() + 1;
                CellRect candidate{left + from, r - height + 1, k - from, height};
                if (!best || candidate.area() > best->area())
                    best = candidate;
            }
            stack.push_back(k);
        }
    }
    if (!best || best->area() < minimumArea)
        return std::nullopt;
    return best;
}

std::optional<Rect> ChangeRegionTracker::contentRect() const {
    std::lock_guard lock(mutex_);
    return contentRect_;
}

void ChangeRegionTracker::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

void ChangeRegionTracker::resetLocked() {
    previousLuma_.reset();
    previousFrameSize_.reset();
    std::fill(activity_.begin(), activity_.end(), 0.0);
    observedTicks_ = 0;
    contentRect_.reset();
}

} // namespace orvanta
