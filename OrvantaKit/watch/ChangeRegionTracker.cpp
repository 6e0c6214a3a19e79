#include "OrvantaKit/watch/ChangeRegionTracker.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvanta {
namespace {

constexpr double changedWeight = 1.0;
constexpr double unchangedWeight = -0.25;
constexpr double busyWeight = -4.0;
// A cell that went back to its value before its previous change counts this much, and
// keeps counting as chrome while its decayed count stays at the limit: about twenty ticks
// after one return.
constexpr double flickerDecay = 0.95;
constexpr double flickerLimit = 0.35;
// A cell that changed in the last two or three grids.
constexpr double movedLately = 0.5;

} // namespace

ChangeRegionTracker::ChangeRegionTracker(int gridSize, std::uint8_t changeEpsilon)
    : gridSize_(std::max(gridSize, 1)), changeEpsilon_(changeEpsilon),
      activity_(std::size_t(gridSize_) * std::size_t(gridSize_), 0.0),
      stillTicks_(activity_.size(), 0), stillBeforeChange_(activity_.size(), 0),
      changeTicks_(activity_.size(), 0), lumaBeforeChange_(activity_.size(), 0),
      flicker_(activity_.size(), 0.0) {}

std::optional<ChangeRegionTracker::SettledChange>
ChangeRegionTracker::observe(const std::vector<std::uint8_t>& luma, Size frameSize) {
    std::lock_guard lock(mutex_);
    const int n = gridSize_;
    const std::size_t cellCount = std::size_t(n) * std::size_t(n);
    if (luma.size() != cellCount || !(frameSize.width > 0) || !(frameSize.height > 0)) {
        resetLocked();
        return std::nullopt;
    }
    if (previousFrameSize_ && *previousFrameSize_ != frameSize)
        resetLocked();
    previousFrameSize_ = frameSize;
    if (!previousLuma_) {
        previousLuma_ = luma;
        return std::nullopt;
    }
    std::vector<bool> changed(cellCount);
    for (std::size_t k = 0; k < cellCount; ++k)
        changed[k] = std::abs(int(luma[k]) - int((*previousLuma_)[k])) >= int(changeEpsilon_);

    ++observedTicks_;
    // The first ticks only learn which cells are busy: before that, an animated tile's
    // first change would look just like a slide's.
    std::optional<CellRect> block;
    std::optional<SettledChange> settled;
    if (observedTicks_ > minimumObservedTicks) {
        block = changedBlockLocked(changed);
        if (observedTicks_ > settledLearningTicks)
            settled = settledChangeLocked(luma, changed);
    }
    std::optional<CellRect> slideChange;
    if (block)
        slideChange = grownLocked(followedLocked(*block, changed), changed);
    followStillnessLocked(luma, changed, slideChange);
    previousLuma_ = luma;
    if (slideChange) {
        region_ = joinedLocked(*slideChange);
        if (region_->area() == n * n)
            contentRect_.reset(); // the whole frame: nothing to restrict
        else
            contentRect_ = pixelRectLocked(*region_);
    }
    // The cells of a slide change do not count towards being busy: a presenter clicking
    // through slides every two seconds would otherwise make the slide look like chrome
    // and leave the region on whatever part changed less. Chrome that changes every tick
    // or two stays above the limit.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const std::size_t k = std::size_t(r) * std::size_t(n) + std::size_t(c);
            const bool counts = changed[k] && !(slideChange && slideChange->contains(r, c));
            activity_[k] = decay * activity_[k] + (counts ? 1.0 : 0.0);
        }
    return settled;
}

void ChangeRegionTracker::followStillnessLocked(const std::vector<std::uint8_t>& luma,
                                                const std::vector<bool>& changed,
                                                const std::optional<CellRect>& slideChange) {
    const int n = gridSize_;
    for (std::size_t k = 0; k < luma.size(); ++k) {
        flicker_[k] *= flickerDecay;
        if (!changed[k]) {
            stillTicks_[k] = std::min(stillTicks_[k] + 1, 1 << 20);
            continue;
        }
        if (stillTicks_[k] > 0) { // a new run of changes begins
            // Back to where it was before its previous change, and not with a new slide
            // (slides that share a layout bring cells back too): a speaking border that
            // moves on, a blinking indicator.
            const bool withSlide = slideChange && slideChange->contains(int(k) / n, int(k) % n);
            if (!withSlide &&
                std::abs(int(luma[k]) - int(lumaBeforeChange_[k])) < int(changeEpsilon_))
                flicker_[k] += 1.0;
            stillBeforeChange_[k] = stillTicks_[k];
            lumaBeforeChange_[k] = (*previousLuma_)[k];
            changeTicks_[k] = 0;
        }
        ++changeTicks_[k];
        stillTicks_[k] = 0;
    }
}

std::optional<ChangeRegionTracker::SettledChange>
ChangeRegionTracker::settledChangeLocked(const std::vector<std::uint8_t>& luma,
                                         const std::vector<bool>& changed) const {
    const int n = gridSize_;
    // Cells whose run of changes ended with this grid (they changed last time and not
    // now), after a still while, to a value other than the one before.
    std::vector<bool> settled(luma.size(), false);
    bool any = false;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const std::size_t k = std::size_t(r) * std::size_t(n) + std::size_t(c);
            settled[k] = !changed[k] && stillTicks_[k] == 0 && !flickeringLocked(r, c) &&
                         insideSlideBoundsLocked(r, c) &&
                         stillBeforeChange_[k] >= stillTicksBeforeChange &&
                         std::abs(int(luma[k]) - int(lumaBeforeChange_[k])) >= int(changeEpsilon_);
            any = any || settled[k];
        }
    if (!any)
        return std::nullopt;
    const std::optional<CellRect> slide = region_ ? region_ : heaviestRectangle([&](int r, int c) {
        return busyLocked(r, c) ? -double(n) * n : 1.0;
    });
    if (!slide)
        return std::nullopt;
    return patchesWithin(settled, *slide);
}

std::optional<ChangeRegionTracker::SettledChange>
ChangeRegionTracker::patchesWithin(const std::vector<bool>& settled, const CellRect& slide) const {
    const int n = gridSize_;
    auto index = [n](int r, int c) { return std::size_t(r) * std::size_t(n) + std::size_t(c); };
    // Patches of neighbouring settled cells, diagonals included.
    SettledChange change;
    std::vector<bool> seen(settled.size(), false);
    std::vector<std::pair<int, int>> stack;
    for (int r = slide.row; r < slide.bottom(); ++r)
        for (int c = slide.column; c < slide.right(); ++c) {
            if (!settled[index(r, c)] || seen[index(r, c)])
                continue;
            int cells = 0, ticks = 0;
            seen[index(r, c)] = true;
            stack.assign(1, {r, c});
            while (!stack.empty()) {
                const auto [row, column] = stack.back();
                stack.pop_back();
                ++cells;
                ticks = std::max(ticks, changeTicks_[index(row, column)]);
                for (int nr = row - 1; nr <= row + 1; ++nr)
                    for (int nc = column - 1; nc <= column + 1; ++nc)
                        if (slide.contains(nr, nc) && settled[index(nr, nc)] &&
                            !seen[index(nr, nc)]) {
                            seen[index(nr, nc)] = true;
                            stack.push_back({nr, nc});
                        }
            }
            if (cells >= minimumSettledCells) {
                change.cells += cells;
                change.ticks = std::max(change.ticks, ticks);
            }
        }
    if (change.cells == 0)
        return std::nullopt;
    return change;
}

bool ChangeRegionTracker::busyLocked(int row, int column) const {
    return activity_[std::size_t(row) * std::size_t(gridSize_) + std::size_t(column)] >= busyLimit;
}

bool ChangeRegionTracker::flickeringLocked(int row, int column) const {
    return flicker_[std::size_t(row) * std::size_t(gridSize_) + std::size_t(column)] >=
           flickerLimit;
}

bool ChangeRegionTracker::insideSlideBoundsLocked(int row, int column) const {
    if (!slideBounds_ || !previousFrameSize_)
        return true;
    const double x = (column + 0.5) * previousFrameSize_->width / gridSize_;
    const double y = (row + 0.5) * previousFrameSize_->height / gridSize_;
    return x >= slideBounds_->minX() && x < slideBounds_->maxX() && y >= slideBounds_->minY() &&
           y < slideBounds_->maxY();
}

// The rectangle of the highest total weight, when one weighs more than nothing: every
// pair of rows, with the best run of columns between them (Kadane) on the column sums.
template <typename Weight>
std::optional<ChangeRegionTracker::CellRect>
ChangeRegionTracker::heaviestRectangle(Weight weight) const {
    const int n = gridSize_;
    std::optional<CellRect> best;
    double bestWeight = 0;
    std::vector<double> columnSums(static_cast<std::size_t>(n));
    for (int top = 0; top < n; ++top) {
        std::fill(columnSums.begin(), columnSums.end(), 0.0);
        for (int bottom = top; bottom < n; ++bottom) {
            double run = 0;
            int start = 0;
            for (int c = 0; c < n; ++c) {
                columnSums[std::size_t(c)] += weight(bottom, c);
                if (run <= 0) {
                    run = columnSums[std::size_t(c)];
                    start = c;
                } else {
                    run += columnSums[std::size_t(c)];
                }
                if (run > bestWeight) {
                    bestWeight = run;
                    best = CellRect{start, top, c - start + 1, bottom - top + 1};
                }
            }
        }
    }
    return best;
}

std::optional<ChangeRegionTracker::CellRect>
ChangeRegionTracker::changedBlockLocked(const std::vector<bool>& changed) const {
    const int n = gridSize_;
    const std::optional<CellRect> best = heaviestRectangle([&](int r, int c) {
        if (busyLocked(r, c))
            return busyWeight;
        return changed[std::size_t(r) * std::size_t(n) + std::size_t(c)] ? changedWeight
                                                                         : unchangedWeight;
    });
    const int minimumArea = (n * n + 3) / 4;
    if (!best || grownLocked(*best, changed).area() < minimumArea)
        return std::nullopt;
    return best;
}

// A line of text that runs on in few changed cells among many unchanged ones (the right
// end of a long title over an empty slide) weighs less than nothing in the heaviest
// rectangle. Each edge is moved out while the next row or column holds a changed cell
// touching one of the edge's (cells that flicker do not count), and no busy cell: text is followed
// to its end, while chrome that does not touch the changed block, or keeps moving, stays out.
ChangeRegionTracker::CellRect
ChangeRegionTracker::followedLocked(CellRect block, const std::vector<bool>& changed) const {
    const int n = gridSize_;
    // Whether `outer` (a row, or a column when `columns`) continues the changed cells of
    // the edge line `edge` between `from` and `to`.
    auto continues = [&](bool columns, int edge, int outer, int from, int to) {
        // A speaking border beside the slide changes along a line too, but back and forth.
        auto changedAt = [&](int line, int along) {
            const int r = columns ? along : line, c = columns ? line : along;
            return changed[std::size_t(r) * std::size_t(n) + std::size_t(c)] &&
                   !flickeringLocked(r, c);
        };
        bool touches = false;
        for (int a = from; a < to; ++a) {
            if (busyLocked(columns ? a : outer, columns ? outer : a))
                return false;
            if (!changedAt(outer, a))
                continue;
            for (int b = std::max(from, a - 1); b <= std::min(to - 1, a + 1); ++b)
                touches = touches || changedAt(edge, b);
        }
        return touches;
    };
    for (bool grew = true; grew;) {
        grew = false;
        if (block.row > 0 &&
            continues(false, block.row, block.row - 1, block.column, block.right())) {
            --block.row;
            ++block.height;
            grew = true;
        }
        if (block.bottom() < n &&
            continues(false, block.bottom() - 1, block.bottom(), block.column, block.right())) {
            ++block.height;
            grew = true;
        }
        if (block.column > 0 &&
            continues(true, block.column, block.column - 1, block.row, block.bottom())) {
            --block.column;
            ++block.width;
            grew = true;
        }
        if (block.right() < n &&
            continues(true, block.right() - 1, block.right(), block.row, block.bottom())) {
            ++block.width;
            grew = true;
        }
    }
    return block;
}

ChangeRegionTracker::CellRect
ChangeRegionTracker::grownLocked(CellRect block, const std::vector<bool>& changed) const {
    const int n = gridSize_;
    auto changedWhole = [&](int fromRow, int toRow, int fromColumn, int toColumn) {
        for (int r = fromRow; r < toRow; ++r)
            for (int c = fromColumn; c < toColumn; ++c)
                if (!changed[std::size_t(r) * std::size_t(n) + std::size_t(c)])
                    return false;
        return true;
    };
    auto quiet = [&](int fromRow, int toRow, int fromColumn, int toColumn) {
        for (int r = fromRow; r < toRow; ++r)
            for (int c = fromColumn; c < toColumn; ++c)
                if (busyLocked(r, c) || flickeringLocked(r, c))
                    return false;
        return true;
    };
    const CellRect b = block;
    // An edge that changed whole is where the picture's background changed: the edge
    // of the slide itself.
    if (b.row > 0 && !changedWhole(b.row, b.row + 1, b.column, b.right()) &&
        quiet(b.row - 1, b.row, b.column, b.right())) {
        --block.row;
        ++block.height;
    }
    if (b.bottom() < n && !changedWhole(b.bottom() - 1, b.bottom(), b.column, b.right()) &&
        quiet(b.bottom(), b.bottom() + 1, b.column, b.right()))
        ++block.height;
    if (b.column > 0 && !changedWhole(b.row, b.bottom(), b.column, b.column + 1) &&
        quiet(block.row, block.bottom(), b.column - 1, b.column)) {
        --block.column;
        ++block.width;
    }
    if (b.right() < n && !changedWhole(b.row, b.bottom(), b.right() - 1, b.right()) &&
        quiet(block.row, block.bottom(), b.right(), b.right() + 1))
        ++block.width;
    return block;
}

ChangeRegionTracker::CellRect ChangeRegionTracker::joinedLocked(const CellRect& block) const {
    if (!region_)
        return block;
    const CellRect& old = *region_;
    const int overlapWidth =
        std::min(block.right(), old.right()) - std::max(block.column, old.column);
    const int overlapHeight = std::min(block.bottom(), old.bottom()) - std::max(block.row, old.row);
    // A block mostly elsewhere is a new place for the shared content.
    if (overlapWidth <= 0 || overlapHeight <= 0 || 2 * overlapWidth * overlapHeight < block.area())
        return block;
    const int column = std::min(block.column, old.column), row = std::min(block.row, old.row);
    const CellRect joined{column, row, std::max(block.right(), old.right()) - column,
                          std::max(block.bottom(), old.bottom()) - row};
    for (int r = joined.row; r < joined.bottom(); ++r)
        for (int c = joined.column; c < joined.right(); ++c)
            if (!block.contains(r, c) && !old.contains(r, c) && busyLocked(r, c))
                return block;
    return joined;
}

Rect ChangeRegionTracker::pixelRectLocked(const CellRect& cells) const {
    const double cellWidth = previousFrameSize_->width / gridSize_;
    const double cellHeight = previousFrameSize_->height / gridSize_;
    return Rect{cellWidth * cells.column, cellHeight * cells.row, cellWidth * cells.width,
                cellHeight * cells.height}
        .integral();
}

std::optional<Rect> ChangeRegionTracker::stillAreaRect() const {
    std::lock_guard lock(mutex_);
    if (observedTicks_ < 1)
        return std::nullopt;
    // What moved in the last few grids costs more than a still cell brings: a pointer
    // on the slide is taken in, a column of video tiles is left out.
    const std::optional<CellRect> still = heaviestRectangle([&](int r, int c) {
        const std::size_t k = std::size_t(r) * std::size_t(gridSize_) + std::size_t(c);
        return activity_[k] >= movedLately ? busyWeight : changedWeight;
    });
    if (!still || still->area() == gridSize_ * gridSize_)
        return std::nullopt;
    return pixelRectLocked(*still);
}

void ChangeRegionTracker::setSlideBounds(const std::optional<Rect>& bounds) {
    std::lock_guard lock(mutex_);
    slideBounds_ = bounds;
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
    std::fill(stillTicks_.begin(), stillTicks_.end(), 0);
    std::fill(stillBeforeChange_.begin(), stillBeforeChange_.end(), 0);
    std::fill(changeTicks_.begin(), changeTicks_.end(), 0);
    std::fill(flicker_.begin(), flicker_.end(), 0.0);
    slideBounds_.reset();
    observedTicks_ = 0;
    region_.reset();
    contentRect_.reset();
}

} // namespace orvanta
