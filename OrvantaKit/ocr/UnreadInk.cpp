#include "OrvantaKit/ocr/UnreadInk.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvanta {
namespace {

// Ink is looked for in square cells of this many pixels: a cell holds ink when at least
// `inkEdges` of its pixels differ from their left neighbour by `edgeContrast` in a colour
// channel (letters' vertical strokes; flat fills, gradients and horizontal rules have
// none).
constexpr int cellSize = 4;
constexpr int edgeContrast = 40;
constexpr int inkEdges = 2;
// Inky cells of one row this close are joined, so a line's letters and words form one
// patch while lines apart stay apart.
constexpr int joinedGapCells = 3;
// A text-like patch: at least two cells high, at most 1/20 of the picture's width (a few
// lines of small print), twice as wide as high, 30 % of its cells inky.
constexpr int minimumHeightCells = 2;
constexpr int maximumHeightShareOfWidth = 20;
constexpr double minimumFill = 0.3;
// Re-read a patch when at least half its inky cells are not covered by a read word.
constexpr double minimumUnreadShare = 0.5;

struct Patch {
    int left = 0, top = 0, right = 0, bottom = 0; // cells, inclusive
    int inky = 0;
    int unread = 0;
};

class Grid {
  public:
    Grid(int width, int height)
        : width_(width), height_(height), cells_(std::size_t(width * height)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    int& at(int x, int y) { return cells_[std::size_t(y * width_ + x)]; }
    int at(int x, int y) const { return cells_[std::size_t(y * width_ + x)]; }

  private:
    int width_, height_;
    std::vector<int> cells_;
};

Grid edgeCounts(const Image& image) {
    const int width = image.width(), height = image.height();
    std::vector<std::uint8_t> edge(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixel = image.row(y);
        for (int x = 1; x < width; ++x) {
            const std::uint8_t* left = pixel + 4 * (x - 1);
            const std::uint8_t* here = pixel + 4 * x;
            const int difference =
                std::max({std::abs(here[0] - left[0]), std::abs(here[1] - left[1]),
                          std::abs(here[2] - left[2])});
            edge[std::size_t(y) * std::size_t(width) + std::size_t(x)] = difference >= edgeContrast;
        }
    }
    // A stroke taller than a text line is a table's rule or a picture's side; left in, it
    // would join the text beside it into one tall patch.
    const int longestStroke = width / maximumHeightShareOfWidth;
    Grid counts((width + cellSize - 1) / cellSize, (height + cellSize - 1) / cellSize);
    for (int x = 1; x < width; ++x)
        for (int y = 0; y < height;) {
            int end = y;
            while (end < height && edge[std::size_t(end) * std::size_t(width) + std::size_t(x)])
                ++end;
            if (end > y && end - y <= longestStroke)
                for (int row = y; row < end; ++row)
                    ++counts.at(x / cellSize, row / cellSize);
            y = end > y ? end : y + 1;
        }
    return counts;
}

Grid coveredCells(const Grid& shape, const std::vector<TextBox>& read) {
    Grid covered(shape.width(), shape.height());
    for (const TextBox& box : read) {
        // A word's anti-aliased rim may reach just past its box.
        const int left = std::max(0, (box[0] - 2) / cellSize);
        const int top = std::max(0, (box[1] - 2) / cellSize);
        const int right = std::min(covered.width() - 1, (box[0] + box[2] + 2) / cellSize);
        const int bottom = std::min(covered.height() - 1, (box[1] + box[3] + 2) / cellSize);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                covered.at(x, y) = 1;
    }
    return covered;
}

// Inky cells joined along rows, then gathered into 4-connected patches.
std::vector<Patch> patches(const Grid& edges, const Grid& covered) {
    const int width = edges.width(), height = edges.height();
    Grid joined(width, height);
    for (int y = 0; y < height; ++y) {
        int lastInky = -1;
        for (int x = 0; x < width; ++x) {
            if (edges.at(x, y) < inkEdges)
                continue;
            const int from = lastInky >= 0 && x - lastInky - 1 <= joinedGapCells ? lastInky + 1 : x;
            for (int fill = from; fill <= x; ++fill)
                joined.at(fill, y) = 1;
            lastInky = x;
        }
    }
    std::vector<Patch> found;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (joined.at(x, y) != 1)
                continue;
            Patch patch{x, y, x, y, 0, 0};
            joined.at(x, y) = 2;
            stack.push_back({x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                patch.left = std::min(patch.left, cx);
                patch.right = std::max(patch.right, cx);
                patch.top = std::min(patch.top, cy);
                patch.bottom = std::max(patch.bottom, cy);
                if (edges.at(cx, cy) >= inkEdges) {
                    ++patch.inky;
                    patch.unread += covered.at(cx, cy) ? 0 : 1;
                }
                const std::pair<int, int> neighbours[] = {
                    {cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
                for (const auto& [nx, ny] : neighbours)
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height && joined.at(nx, ny) == 1) {
                        joined.at(nx, ny) = 2;
                        stack.push_back({nx, ny});
                    }
            }
            found.push_back(patch);
        }
    return found;
}

bool unreadText(const Patch& patch, int imageWidth) {
    const int width = patch.right - patch.left + 1, height = patch.bottom - patch.top + 1;
    return height >= minimumHeightCells &&
           height * cellSize * maximumHeightShareOfWidth <= imageWidth && width >= 2 * height &&
           patch.inky >= minimumFill * width * height &&
           patch.unread >= minimumUnreadShare * patch.inky;
}

// A large line's words lie further apart than `joinedGapCells` and form a patch each (a
// word space is up to twice the patches' height, letters without descenders); one
// strip per line keeps the line whole (and reads it once).
std::vector<Patch> joinedAlongLines(std::vector<Patch> patches) {
    std::sort(patches.begin(), patches.end(),
              [](const Patch& a, const Patch& b) { return a.left < b.left; });
    std::vector<Patch> lines;
    for (const Patch& patch : patches) {
        const int height = patch.bottom - patch.top + 1;
        const auto sameLine = [&](const Patch& line) {
            const int lineHeight = line.bottom - line.top + 1;
            const int overlap =
                std::min(line.bottom, patch.bottom) - std::max(line.top, patch.top) + 1;
            return 2 * overlap >= std::min(height, lineHeight) &&
                   patch.left - line.right - 1 <= 2 * std::max(height, lineHeight);
        };
        const auto line = std::find_if(lines.begin(), lines.end(), sameLine);
        if (line == lines.end()) {
            lines.push_back(patch);
            continue;
        }
        line->left = std::min(line->left, patch.left);
        line->right = std::max(line->right, patch.right);
        line->top = std::min(line->top, patch.top);
        line->bottom = std::max(line->bottom, patch.bottom);
        line->inky += patch.inky;
        line->unread += patch.unread;
    }
    return lines;
}

// The patch's cells as pixels, with half a line's height around it (the recogniser wants
// some background about a line), inside the image.
TextBox strip(const Patch& patch, const Image& image) {
    const int height = (patch.bottom - patch.top + 1) * cellSize;
    const int margin = std::max(cellSize, height / 2);
    const int left = std::max(0, patch.left * cellSize - margin);
    const int top = std::max(0, patch.top * cellSize - margin);
    const int right = std::min(image.width(), (patch.right + 1) * cellSize + margin);
    const int bottom = std::min(image.height(), (patch.bottom + 1) * cellSize + margin);
    return {left, top, right - left, bottom - top};
}

int middleY(const TextBox& box) {
    return box[1] + box[3] / 2;
}

bool inside(const TextBox& box, const TextBox& strip) {
    const int x = box[0] + box[2] / 2, y = middleY(box);
    return x >= strip[0] && x < strip[0] + strip[2] && y >= strip[1] && y < strip[1] + strip[3];
}

} // namespace

std::vector<TextBox> UnreadInk::find(const Image& image, const std::vector<TextBox>& read) {
    if (image.isNull())
        return {};
    const Grid edges = edgeCounts(image);
    const Grid covered = coveredCells(edges, read);
    std::vector<Patch> candidates;
    for (const Patch& patch : patches(edges, covered))
        if (unreadText(patch, image.width()))
            candidates.push_back(patch);
    candidates = joinedAlongLines(std::move(candidates));
    // The most unread ink first, within the budget.
    std::sort(candidates.begin(), candidates.end(),
              [](const Patch& a, const Patch& b) { return a.unread > b.unread; });
    std::vector<TextBox> strips;
    double area = 0;
    const double budget = maximumShare * double(image.width()) * double(image.height());
    for (const Patch& patch : candidates) {
        const TextBox box = strip(patch, image);
        if (int(strips.size()) == maximumStrips)
            break;
        if (area + double(box[2]) * double(box[3]) > budget)
            continue;
        area += double(box[2]) * double(box[3]);
        strips.push_back(box);
    }
    std::sort(strips.begin(), strips.end(), [](const TextBox& a, const TextBox& b) {
        return std::pair(a[1], a[0]) < std::pair(b[1], b[0]);
    });
    return strips;
}

std::vector<RecognizedWord> UnreadInk::merged(const std::vector<RecognizedWord>& words,
                                              const TextBox& strip,
                                              const std::vector<RecognizedWord>& stripWords) {
    std::vector<RecognizedWord> added = stripWords;
    if (!added.empty())
        added.front().startsLine = true;
    std::vector<RecognizedWord> result;
    bool placed = false;
    // A line whose first word is replaced starts at its first word kept.
    bool lineStartRemoved = false;
    for (RecognizedWord word : words) {
        if (inside(word.box, strip)) {
            lineStartRemoved = lineStartRemoved || word.startsLine;
            continue;
        }
        word.startsLine = word.startsLine || lineStartRemoved;
        lineStartRemoved = false;
        if (!placed && word.startsLine && middleY(word.box) >= middleY(strip)) {
            result.insert(result.end(), added.begin(), added.end());
            placed = true;
        }
        result.push_back(word);
    }
    if (!placed)
        result.insert(result.end(), added.begin(), added.end());
    return result;
}

} // namespace orvanta
