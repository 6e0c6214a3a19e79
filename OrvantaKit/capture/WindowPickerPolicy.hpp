#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Decides which windows are offered for watching and in which order: meeting windows
// first, then larger before smaller. Tiny and untitled windows and the tool bars and
// floating panels of the common meeting applications are left out.
namespace WindowPickerPolicy {

// One window as the window system reports it (names untrimmed).
struct Candidate {
    std::string id;
    std::optional<std::string> applicationName;
    std::optional<std::string> title;
    double width = 0;
    double height = 0;
    bool isOnScreen = true;
    std::optional<int> windowLayer;

    bool operator==(const Candidate&) const = default;
};

bool isFilteredOut(const Candidate& candidate);
// The offered candidates ranked; the whole input ranked when none is offered.
std::vector<Candidate> filteredAndRanked(const std::vector<Candidate>& candidates);
// 0 for meeting windows, 1 for the rest.
int meetingRank(const Candidate& candidate);

} // namespace WindowPickerPolicy

} // namespace orvanta
