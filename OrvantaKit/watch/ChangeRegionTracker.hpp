#pragma once

#include "OrvantaKit/core/Rect.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orvanta {

// Stands in for the learned content region until one exists. From a stream of grey
// grids it keeps, per cell, how busy the cell has been (meeting chrome: animated video
// tiles, a clock, borders jumping between speakers), and on each change that moves a
// large block of otherwise quiet cells at once (a new slide) it takes that block as the
// region to watch and describe. Thread-safe.
//
// The block is the rectangle of cells with the highest weight: a quiet cell that
// changed counts +1, one that did not -0.25 and a busy cell -4, so a row or column
// belongs to it only when at least a fifth of its cells changed. Scattered changes (a
// pointer, a border jumping beside the slide) never make such a block, and chrome
// around the slide costs more than it brings. The block is grown by one cell on each
// side whose edge did not change whole, for the slide's margin and the tops of letters
// that changed too little to count, and joined with the previous region when the two
// overlap, so a change of the slide's body alone keeps its unchanged title.
class ChangeRegionTracker {
  public:
    static constexpr double busyLimit = 2.0;
    static constexpr double decay = 0.8;
    static constexpr int minimumObservedTicks = 3;

    ChangeRegionTracker(int gridSize, std::uint8_t changeEpsilon);

    void observe(const std::vector<std::uint8_t>& luma, Size frameSize);
    // The region of the latest such change; nothing before one, or when it is the whole
    // frame.
    std::optional<Rect> contentRect() const;
    void reset();

  private:
    struct CellRect {
        int column = 0, row = 0, width = 0, height = 0;
        int area() const { return width * height; }
        int right() const { return column + width; }
        int bottom() const { return row + height; }
        bool contains(int r, int c) const {
            return r >= row && r < bottom() && c >= column && c < right();
        }
    };
    bool busyLocked(int row, int column) const;
    std::optional<CellRect> changedBlockLocked(const std::vector<bool>& changed) const;
    CellRect grownLocked(CellRect block, const std::vector<bool>& changed) const;
    CellRect joinedLocked(const CellRect& block) const;
    void resetLocked();

    const int gridSize_;
    const std::uint8_t changeEpsilon_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> previousLuma_;
    std::optional<Size> previousFrameSize_;
    std::vector<double> activity_; // decayed count of each cell's changes
    int observedTicks_ = 0;
    std::optional<CellRect> region_;
    std::optional<Rect> contentRect_;
};

} // namespace orvanta
