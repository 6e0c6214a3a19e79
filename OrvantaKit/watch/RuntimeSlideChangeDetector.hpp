#pragma once

#include "OrvantaKit/core/ChangeDetecting.hpp"
#include "OrvantaKit/core/ChangeScoreReporting.hpp"

namespace orvanta {

// Compares two whole frames on a small grey grid; a change is significant when the mean
// cell difference exceeds the threshold.
class RuntimeSlideChangeDetector : public ChangeDetecting, public ChangeScoreReporting {
  public:
    static constexpr double defaultThreshold = 0.03;
    static constexpr int defaultGridSize = 32;

    explicit RuntimeSlideChangeDetector(double threshold = defaultThreshold,
                                        int gridSize = defaultGridSize);

    double threshold() const { return threshold_; }
    int gridSize() const { return gridSize_; }

    std::optional<double> diffScore(const std::optional<CapturedFrame>& previous,
                                    const CapturedFrame& current) const override;
    bool isSignificantChange(const std::optional<CapturedFrame>& previous,
                             const CapturedFrame& current) const override;

  private:
    double threshold_;
    int gridSize_;
};

} // namespace orvanta
