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
// large block of otherwise quiet cells at once (a new slide) it takes the largest
// quiet rectangle around that block, at least a quarter of the frame, as the region
// to watch and describe. Thread-safe.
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
    };
    std::optional<CellRect> groupChangeLocked(const std::vector<bool>& changed) const;
    void resetLocked();

    const int gridSize_;
    const std::uint8_t changeEpsilon_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> previousLuma_;
    std::optional<Size> previousFrameSize_;
    std::vector<double> activity_; // decayed count of each cell's changes
    int observedTicks_ = 0;
    std::optional<Rect> contentRect_;
};

} // namespace orvanta
