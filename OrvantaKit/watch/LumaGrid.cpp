#include "OrvantaKit/watch/LumaGrid.hpp"

#include <algorithm>

namespace orvanta {
namespace {

// Cell k of n covers pixels [k * size / n, (k + 1) * size / n); at least one pixel, so
// images smaller than the grid still fill every cell.
std::vector<int> cellEdges(int size, int n) {
    std::vector<int> edges(std::size_t(n) + 1);
    for (int k = 0; k <= n; ++k)
        edges[std::size_t(k)] = int(std::int64_t(k) * size / n);
    return edges;
}

int cellEnd(const std::vector<int>& edges, int k, int size) {
    int start = edges[std::size_t(k)];
    return std::min(std::max(edges[std::size_t(k) + 1], start + 1), size);
}

} // namespace

std::optional<std::vector<std::uint8_t>> lumaGrid(const Image& image, int gridSize) {
    if (gridSize < 1 || image.isNull())
        return std::nullopt;
    const int n = gridSize;
    const int width = image.width(), height = image.height();
    const std::vector<int> xs = cellEdges(width, n), ys = cellEdges(height, n);

    std::vector<std::uint8_t> grid(std::size_t(n) * std::size_t(n), 0);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = std::min(ys[std::size_t(i)], height - 1);
        const int bottom = cellEnd(ys, i, height);
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* row = image.row(y);
            for (int j = 0; j < n; ++j) {
                const int left = std::min(xs[std::size_t(j)], width - 1);
                const int right = cellEnd(xs, j, width);
                // Rec. 601 luma in thousandths; premultiplied colour is the colour over black.
                std::uint64_t sum = 0;
                const std::uint8_t* p = row + std::size_t(left) * 4;
                for (int x = left; x < right; ++x, p += 4)
                    sum += 114u * p[0] + 587u * p[1] + 299u * p[2];
                sums[std::size_t(j)] += sum;
            }
        }
        for (int j = 0; j < n; ++j) {
            const int left = std::min(xs[std::size_t(j)], width - 1);
            const std::uint64_t count =
                std::uint64_t(cellEnd(xs, j, width) - left) * std::uint64_t(bottom - top) * 1000u;
            grid[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                std::uint8_t((sums[std::size_t(j)] + count / 2) / count);
        }
    }
    return grid;
}

} // namespace orvanta
