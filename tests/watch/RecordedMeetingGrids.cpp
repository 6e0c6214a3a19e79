/*
 * Loads a grid recording from the test data directory. The first line is a header of the form
 * "frame W H slide X Y W H". Each following line holds a marker word and the grid's cells, two hex
 * digits per cell. The loader throws runtime_error if the file cannot be read, the header does not
 * match that form, or a grid has the wrong length.
 */
#include "tests/watch/RecordedMeetingGrids.hpp"

#include "tests/support/TestPaths.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvanta::test {

RecordedMeetingGrids RecordedMeetingGrids::load(const std::string& name) {
    const std::string path = testDataDir() + "/watch/" + name;
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line))
        throw std::runtime_error("cannot read " + path);
    RecordedMeetingGrids grids;
    std::istringstream header(line);
    std::string frameWord, slideWord;
    header >> frameWord >> grids.frame.width >> grids.frame.height >> slideWord >> grids.slide.x >>
        grids.slide.y >> grids.slide.width >> grids.slide.height;
    if (!header || frameWord != "frame" || slideWord != "slide")
        throw std::runtime_error(path + ": not a grid recording");
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string marker, cells;
        fields >> marker >> cells;
        // A 32 × 32 grid has 1024 cells, so its string must be exactly 2048 characters.
        if (cells.size() != std::size_t(2 * gridSize * gridSize))
            throw std::runtime_error(path + ": a grid of the wrong size");
        // Only the marker "next" sets slideChanged; any other word counts as no change.
        Tick tick{marker == "next", {}};
        for (std::size_t k = 0; k < cells.size(); k += 2)
            tick.luma.push_back(std::uint8_t(std::stoi(cells.substr(k, 2), nullptr, 16)));
        grids.ticks.push_back(std::move(tick));
    }
    return grids;
}

} // namespace orvanta::test
