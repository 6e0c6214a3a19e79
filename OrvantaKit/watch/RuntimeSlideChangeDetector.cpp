#include "OrvantaKit/watch/RuntimeSlideChangeDetector.hpp"

#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"

#include <algorithm>

namespace orvanta {

RuntimeSlideChangeDetector::RuntimeSlideChangeDetector(double threshold, int gridSize)
    : threshold_(threshold), gridSize_(std::max(gridSize, 1)) {}

std::optional<double>
RuntimeSlideChangeDetector::diffScore(const std::optional<CapturedFrame>& previous,
                                      const CapturedFrame& current) const {
    return PixelDiffChangeDetector(threshold_, gridSize_).diffScore(previous, current);
}

bool RuntimeSlideChangeDetector::isSignificantChange(const std::optional<CapturedFrame>& previous,
                                                     const CapturedFrame& current) const {
    std::optional<double> score = diffScore(previous, current);
    return !score || *score > threshold_;
}

} // namespace orvanta
