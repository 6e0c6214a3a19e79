#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// One command line sent to the describer daemon. Absent fields are left out of the JSON.
struct DaemonRequest {
    std::string cmd;
    std::optional<std::string> imagePath;
    std::optional<std::string> verbosity;
    std::optional<bool> useOCR;
    std::optional<std::vector<std::string>> ocrLines;
    std::optional<std::string> question;
    // Beyond the basic protocol; daemons that do not know them ignore them.
    // One [left, top, width, height] box in image pixels per entry of `ocrLines`.
    std::optional<std::vector<std::array<int, 4>>> ocrLineBoxes;
    // With the boxes: each line's word height (the lower quartile of its words' heights).
    std::optional<std::vector<int>> ocrLineWordHeights;
    // Say only what a reveal added to the slide described last.
    std::optional<bool> changesOnly;
    // The user's language ("de"): the daemon's connecting words and its own recognition.
    std::optional<std::string> language;

    bool operator==(const DaemonRequest&) const = default;

    // A request with only `cmd` ("ping", "preload", "quit").
    static DaemonRequest command(std::string cmd) {
        DaemonRequest request;
        request.cmd = std::move(cmd);
        return request;
    }

    // The compact JSON object followed by one line feed.
    std::string encodedLine() const;
    // Reads one request line (without its line feed); "cmd" is required.
    // Throws nlohmann::json::exception on malformed input.
    static DaemonRequest decode(std::string_view line);
};

} // namespace orvanta
