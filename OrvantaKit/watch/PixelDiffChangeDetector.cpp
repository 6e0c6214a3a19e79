#include "OrvantaKit/watch/PixelDiffChangeDetector.hpp"

#include "OrvantaKit/watch/LumaGrid.hpp"

#include <algorithm>
#include <cstdlib>

namespace orvanta {

PixelDiffChangeDetector::PixelDiffChangeDetector(double threshold, int gridSize)
    : threshold_(threshold), gridSize_(std::max(gridSize, 1)) {}

std::optional<std::vector<std::uint8_t>>
PixelDiffChangeDetector::lumaGrid(const Image& image) const {
    return orvanta::lumaGrid(image, gridSize_);
}

std::optional<double>
PixelDiffChangeDetector::diffScore(const std::optional<CapturedFrame>& previous,
                                   const CapturedFrame& current,
                                   const std::optional<Rect>& contentRect) const {
    if (!previous)
        return std::nullopt;
    auto before = lumaGrid(previous->image);
    auto after = lumaGrid(current.image);
    if (!before || !after || before->size() != after->size() || before->empty())
        return 1.0;
    std::vector<int> cells =
        gridIndices(contentRect,
                    Size{double(current.image.width()), double(current.image.height())}, gridSize_);
    std::uint64_t total = 0;
    for (int cell : cells)
        total += std::uint64_t(
            std::abs(int((*before)[std::size_t(cell)]) - int((*after)[std::size_t(cell)])));
    return double(total) / double(cells.size()) / 255.0;
}

bool PixelDiffChangeDetector::isSignificantChange(const std::optional<CapturedFrame>& previous,
                                                  const CapturedFrame& current,
                                                  const std::optional<Rect>& contentRect) const {
    std::optional<double> score = diffScore(previous, current, contentRect);
    return !score || *score > threshold_;
}

std::optional<double>
PixelDiffChangeDetector::diffScore(const std::optional<CapturedFrame>& previous,
                                   const CapturedFrame& current) const {
    return diffScore(previous, current, std::nullopt);
}

bool PixelDiffChangeDetector::isSignificantChange(const std::optional<CapturedFrame>& previous,
                                                  const CapturedFrame& current) const {
    return isSignificantChange(previous, current, std::nullopt);
}

bool PixelDiffChangeDetector::shouldRestrictToContent(bool focusEnabled,
                                                      const std::optional<Rect>& contentRect) {
    return focusEnabled && contentRect.has_value();
}

std::vector<int> PixelDiffChangeDetector::gridIndices(const std::optional<Rect>& rect,
                                                      Size imageSize, int gridSize) {
    const int n = std::max(gridSize, 1);
    const double w = imageSize.width, h = imageSize.height;
    std::vector<int> indices;
    if (rect && w > 0 && h > 0 && !rect->isEmpty()) {
        Rect c = rect->intersection(Rect{0, 0, w, h});
        if (!c.isEmpty()) {
            for (int i = 0; i < n; ++i) {
                double cy = (i + 0.5) * h / n;
                if (cy < c.minY() || cy >= c.maxY())
                    continue;
                for (int j = 0; j < n; ++j) {
                    double cx = (j + 0.5) * w / n;
                    if (cx >= c.minX() && cx < c.maxX())
                        indices.push_back(i * n + j);
                }
            }
        }
    }
    if (indices.empty()) {
        indices.resize(std::size_t(n) * std::size_t(n));
        for (int k = 0; k < n * n; ++k)
            indices[std::size_t(k)] = k;
    }
    return indices;
}

} // namespace orvanta
