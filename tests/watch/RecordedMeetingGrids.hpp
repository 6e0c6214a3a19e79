#pragma once

#include "OrvantaKit/core/Rect.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::test {

// Grey grids recorded once a second from the demo meeting window (tests/data/watch,
// written by record_grids.py): the window's size, where its slide lies, and per second
// the grid and whether the slide changed just before it.
struct RecordedMeetingGrids {
    static constexpr int gridSize = 32;

    struct Tick {
        bool slideChanged = false;
        std::vector<std::uint8_t> luma;
    };

    Size frame;
    Rect slide;
    std::vector<Tick> ticks;

    // Throws when the file cannot be read or is not such a recording.
    static RecordedMeetingGrids load(const std::string& name);
};

} // namespace orvanta::test
