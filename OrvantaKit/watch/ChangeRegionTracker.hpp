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
// around the slide costs more than it brings. The block then follows changed cells that
// continue its edges (the sparse end of a long title line), and is grown by one cell on
// each side whose edge did not change whole, for the slide's margin and the tops of letters
// that changed too little to count, and joined with the previous region when the two
// overlap, so a change of the slide's body alone keeps its unchanged title.
//
// It also notices changes too small to be a new slide by their score, such as one more
// point revealed: cells that had been still for a while change and then stay still (a
// settled change), together making a patch of several neighbouring cells inside the
// slide. The slide is the region of the latest slide-like change, or before one, the
// largest rectangle without busy cells, so video tiles and the borders around them are
// left out. Animation on the slide does not qualify either: what keeps moving never
// settles or was not still before, and a pointer that comes to rest covers too few cells.
class ChangeRegionTracker {
  public:
    static constexpr double busyLimit = 2.0;
    static constexpr double decay = 0.8;
    static constexpr int minimumObservedTicks = 3;
    // A settled change: cells still for at least this many observations before they
    // changed, and a patch of at least this many cells.
    static constexpr int stillTicksBeforeChange = 3;
    static constexpr int minimumSettledCells = 6;
    // Settled changes are looked for once a speaking border has had time to move round
    // the tiles (every 2 s in common meeting apps) and so to be known as flickering.
    static constexpr int settledLearningTicks = 10;

    struct SettledChange {
        int cells = 0; // how many cells the patches cover
        int ticks = 0; // over how many observations the change happened, 1 for at once
        bool operator==(const SettledChange&) const = default;
    };

    ChangeRegionTracker(int gridSize, std::uint8_t changeEpsilon);

    // Learns from one more grid; the settled change that came to rest with it, if any.
    std::optional<SettledChange> observe(const std::vector<std::uint8_t>& luma, Size frameSize);
    // The region of the latest such change; nothing before one, or when it is the whole
    // frame.
    std::optional<Rect> contentRect() const;
    // Before any such change: the largest area that did not move lately (the slide beside
    // moving video tiles), from two grids on; nothing before, or when it is the whole frame.
    std::optional<Rect> stillAreaRect() const;
    // Where the slide itself lies, in the frame's pixels, when the picture shows it (its
    // edges): a settled change counts only inside. None: wherever the region allows.
    void setSlideBounds(const std::optional<Rect>& bounds);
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
    // Going back and forth between two values, like a speaking border or a pointer that
    // passes by: what it shows is never a reveal.
    bool flickeringLocked(int row, int column) const;
    bool insideSlideBoundsLocked(int row, int column) const;
    template <typename Weight> std::optional<CellRect> heaviestRectangle(Weight weight) const;
    std::optional<CellRect> changedBlockLocked(const std::vector<bool>& changed) const;
    std::optional<SettledChange> settledChangeLocked(const std::vector<std::uint8_t>& luma,
                                                     const std::vector<bool>& changed) const;
    std::optional<SettledChange> patchesWithin(const std::vector<bool>& settled,
                                               const CellRect& slide) const;
    void followStillnessLocked(const std::vector<std::uint8_t>& luma,
                               const std::vector<bool>& changed,
                               const std::optional<CellRect>& slideChange);
    CellRect followedLocked(CellRect block, const std::vector<bool>& changed) const;
    CellRect grownLocked(CellRect block, const std::vector<bool>& changed) const;
    CellRect joinedLocked(const CellRect& block) const;
    void resetLocked();
    Rect pixelRectLocked(const CellRect& cells) const;

    const int gridSize_;
    const std::uint8_t changeEpsilon_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> previousLuma_;
    std::optional<Size> previousFrameSize_;
    std::vector<double> activity_; // decayed count of each cell's changes
    // Per cell: observations since it last changed, how long it had been still when its
    // latest run of changes began, that run's length and the cell's value before it.
    std::vector<int> stillTicks_;
    std::vector<int> stillBeforeChange_;
    std::vector<int> changeTicks_;
    std::vector<std::uint8_t> lumaBeforeChange_;
    std::vector<double> flicker_; // decayed count of returns to the value before
    std::optional<Rect> slideBounds_;
    int observedTicks_ = 0;
    std::optional<CellRect> region_;
    std::optional<Rect> contentRect_;
};

} // namespace orvanta
