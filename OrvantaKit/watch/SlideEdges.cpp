#include "OrvantaKit/watch/SlideEdges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace orvanta {
namespace {

// Rec. 601 luma of the pixel at x, y.
int luma(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + std::size_t(x) * 4;
    return (114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000;
}

// Along one axis: the lines `from` … `to` (exclusive) across which a step is looked for,
// each measured over the span `spanFrom` … `spanTo` of the other axis.
struct Search {
    bool vertical = false; // lines are columns: the step is horizontal
    int from = 0, to = 0;
    int spanFrom = 0, spanTo = 0;
};

// Whether line `at` steps against the line two before it over enough of the span.
bool steps(const Image& image, const Search& search, int at) {
    const int length = search.spanTo - search.spanFrom;
    if (length <= 0)
        return false;
    int stepping = 0;
    for (int a = search.spanFrom; a < search.spanTo; ++a) {
        const int inside = search.vertical ? luma(image, at, a) : luma(image, a, at);
        const int outside = search.vertical ? luma(image, at - 2, a) : luma(image, a, at - 2);
        stepping += std::abs(inside - outside) >= SlideEdges::minimumStep;
    }
    return stepping >= SlideEdges::minimumShare * length;
}

// The outermost stepping line: the first from `from` upwards, or from `to` downwards when
// `fromEnd`; the line of the step's inner side.
std::optional<int> outermost(const Image& image, const Search& search, bool fromEnd) {
    const int limit = std::min(search.to, search.vertical ? image.width() : image.height());
    const int first = std::max(search.from, 2);
    if (!fromEnd) {
        for (int at = first; at < limit; ++at)
            if (steps(image, search, at))
                return at;
        return std::nullopt;
    }
    for (int at = limit - 1; at >= first; --at)
        if (steps(image, search, at))
            return at - 2; // the last line that steps lies two past the step's inner side
    return std::nullopt;
}

} // namespace

Rect SlideEdges::snapped(const Image& image, const Rect& rough, Size outward, Size inward) {
    if (image.isNull())
        return rough;
    const int width = image.width(), height = image.height();
    const Rect clipped = rough.intersection(Rect{0, 0, double(width), double(height)}).integral();
    if (clipped.isEmpty())
        return rough;
    const int left = int(clipped.minX()), right = int(clipped.maxX());
    const int top = int(clipped.minY()), bottom = int(clipped.maxY());
    const int ox = int(std::ceil(outward.width)), oy = int(std::ceil(outward.height));
    const int ix = int(std::ceil(inward.width)), iy = int(std::ceil(inward.height));
    // A side's length is measured away from the corners, which may lie outside the slide.
    const int innerLeft = std::min(left + ix, right), innerRight = std::max(right - ix, innerLeft);
    const int innerTop = std::min(top + iy, bottom), innerBottom = std::max(bottom - iy, innerTop);

    const auto newTop =
        outermost(image, {false, top - oy, top + iy + 1, innerLeft, innerRight}, false);
    const auto newBottom =
        outermost(image, {false, bottom - iy, bottom + oy + 1, innerLeft, innerRight}, true);
    const auto newLeft =
        outermost(image, {true, left - ox, left + ix + 1, innerTop, innerBottom}, false);
    const auto newRight =
        outermost(image, {true, right - ix, right + ox + 1, innerTop, innerBottom}, true);

    const int x0 = newLeft.value_or(left), x1 = newRight ? *newRight + 1 : right;
    const int y0 = newTop.value_or(top), y1 = newBottom ? *newBottom + 1 : bottom;
    // Edges that leave less than half the rectangle are lines within the slide.
    if (x1 - x0 < (right - left) / 2 || y1 - y0 < (bottom - top) / 2)
        return clipped;
    return Rect{double(x0), double(y0), double(x1 - x0), double(y1 - y0)};
}

} // namespace orvanta
