#pragma once

#include <algorithm>
#include <cmath>

namespace orvanta {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle in image pixel coordinates: origin top-left, y grows downwards.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }

    // The overlap of two rectangles; empty when they do not overlap.
    Rect intersection(const Rect& other) const {
        double left = std::max(minX(), other.minX());
        double top = std::max(minY(), other.minY());
        double right = std::min(maxX(), other.maxX());
        double bottom = std::min(maxY(), other.maxY());
        if (right <= left || bottom <= top)
            return Rect{};
        return Rect{left, top, right - left, bottom - top};
    }

    // Smallest rectangle with whole-number edges that contains this one.
    Rect integral() const {
        double left = std::floor(minX());
        double top = std::floor(minY());
        double right = std::ceil(maxX());
        double bottom = std::ceil(maxY());
        return Rect{left, top, right - left, bottom - top};
    }

    bool operator==(const Rect&) const = default;
};

} // namespace orvanta
