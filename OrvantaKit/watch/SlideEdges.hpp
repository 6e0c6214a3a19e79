#pragma once

#include "OrvantaKit/core/Image.hpp"
#include "OrvantaKit/core/Rect.hpp"

#include <optional>

namespace orvanta {

// The edges of a slide as the picture shows them. Regions learned on a grid of cells
// stop at cell edges: a cell more takes in the meeting's name above the slide or the
// border of the video tile beside it, a cell less cuts the slide's margin. A slide
// shown in a meeting window has straight edges where its background meets the window's:
// each side of the rough rectangle is moved to the outermost line, from `outward` pixels
// outside it to `inward` pixels inside, along which the brightness steps over most of the
// side's length. A side with no such line stays where it was.
class SlideEdges {
  public:
    // The grey step, over two pixels (a codec's blur spreads an edge), that counts, and
    // the share of a side's length that must step.
    static constexpr int minimumStep = 40;
    static constexpr double minimumShare = 0.6;

    static Rect snapped(const Image& image, const Rect& rough, Size outward, Size inward);
};

} // namespace orvanta
