#pragma once

#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/ChangeScoreReporting.hpp"
#include "OrvantaKit/core/Rect.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvanta {

// The grey-grid comparison, optionally restricted to the cells whose centres lie inside
// a content rectangle.
class PixelDiffChangeDetector : public ChangeDetecting, public ChangeScoreReporting {
  public:
    PixelDiffChangeDetector(double threshold, int gridSize);

    double threshold() const { return threshold_; }
    int gridSize() const { return gridSize_; }

    std::optional<double> diffScore(const std::optional<CapturedFrame>& previous,
                                    const CapturedFrame& current,
                                    const std::optional<Rect>& contentRect) const;
    bool isSignificantChange(const std::optional<CapturedFrame>& previous,
                             const CapturedFrame& current,
                             const std::optional<Rect>& contentRect) const;

    std::optional<double> diffScore(const std::optional<CapturedFrame>& previous,
                                    const CapturedFrame& current) const override;
    bool isSignificantChange(const std::optional<CapturedFrame>& previous,
                             const CapturedFrame& current) const override;

    std::optional<std::vector<std::uint8_t>> lumaGrid(const Image& image) const;

    static bool shouldRestrictToContent(bool focusEnabled, const std::optional<Rect>& contentRect);

    // The row-major indices of the cells whose centres lie in `rect` ∩ the image;
    // every index when there are none.
    static std::vector<int> gridIndices(const std::optional<Rect>& rect, Size imageSize,
                                        int gridSize);

  private:
    double threshold_;
    int gridSize_;
};

} // namespace orvanta
