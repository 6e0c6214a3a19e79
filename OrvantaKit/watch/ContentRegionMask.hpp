#pragma once

#include "OrvantaKit/core/Rect.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orvanta {

// Learns from a stream of grey grids which part of the window changes rarely and in
// discrete steps (the shared slide), as opposed to meeting chrome that changes all the
// time, and offers the largest such region as a content rectangle. Thread-safe.
class ContentRegionMask {
  public:
    static constexpr int defaultGridSize = 24;
    static constexpr int defaultRequiredEvidenceTicks = 20;

    ContentRegionMask(int gridSize, int requiredEvidenceTicks, std::uint8_t changeEpsilon,
                      double decay);

    void observe(const std::vector<std::uint8_t>& luma, Size frameSize);
    std::optional<Rect> contentRect() const;
    std::vector<Rect> chromeRegions() const;
    bool isConfident() const;
    void reset();

    int gridSize() const { return gridSize_; }
    int requiredEvidenceTicks() const { return requiredEvidenceTicks_; }
    std::uint8_t changeEpsilon() const { return changeEpsilon_; }
    double decay() const { return decay_; }

    // The parts of `bounds` around `content`: top, bottom, left and right bands.
    static std::vector<Rect> inverseRegions(const Rect& content, const Rect& bounds);

  private:
    struct CellRect {
        int column, row, width, height;
    };
    void resetLearningLocked();
    std::optional<CellRect> largestLowFrequencyRectLocked() const;

    const int gridSize_;
    const int requiredEvidenceTicks_;
    const std::uint8_t changeEpsilon_;
    const double decay_;

    mutable std::mutex mutex_;
    std::optional<std::vector<std::uint8_t>> previousLuma_;
    std::optional<Size> previousFrameSize_;
    std::vector<double> frequencies_;
    int evidenceTicks_ = 0;
    bool hasSeenDiscreteChange_ = false;
    std::optional<Rect> contentRect_;
    std::vector<Rect> chromeRegions_;
};

} // namespace orvanta
