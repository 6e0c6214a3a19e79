/*
 * Tests the pure rules of WindowPickerPolicy: which candidates are filtered out, how meeting
 * windows rank, and the final order with its fallback when everything is filtered. Candidates come
 * from one helper with an 800 x 600 default size and fixed values for their last two fields, so
 * each case varies only the application, title and size.
 */
#include "OrvantaKit/capture/WindowPickerPolicy.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using Candidate = WindowPickerPolicy::Candidate;

// The sixth and seventh Candidate fields are always true and 0 in these tests.
Candidate window(std::string id, std::optional<std::string> app, std::optional<std::string> title,
                 double width = 800, double height = 600) {
    return Candidate{std::move(id), std::move(app), std::move(title), width, height, true, 0};
}

TEST(WindowPickerPolicy, FiltersTinyUntitledAndMeetingChrome) {
    struct Case {
        std::optional<std::string> app;
        std::optional<std::string> title;
        double width, height;
        bool filtered;
    };
    // Each side must be at least 200: 199 and 199.5 are filtered, 200 x 200 is kept. The
    // application is trimmed and case-folded ("  ZOOM "), but "zoom meetings" is not zoom, so its
    // floating video stays; meeting chrome needs a meeting title too, so a Safari "toolbar" report
    // is kept.
    const Case cases[] = {
        {"zoom", "Zoom Meeting", 800, 600, false},
        {"zoom", "zoom floating video", 800, 600, true},
        {"  ZOOM ", "Toolbar", 800, 600, true},
        {"Safari", "Meet - weekly sync", 800, 600, false},
        {"Safari", "Meet toolbar", 800, 600, true},
        {"Safari", "Quarterly report - toolbar", 800, 600, false},
        {"zoom meetings", "zoom floating video", 800, 600, false},
        {"Microsoft Teams", "Microsoft Teams notification", 800, 600, true},
        {"Google Chrome", "Google Meet – notification", 800, 600, true},
        {"Google Chrome", "Notifications - Gmail", 800, 600, false},
        {"Editor", "Notes", 199, 800, true},
        {"Editor", "Notes", 200, 200, false},
        {"Editor", "Notes", 800, 199.5, true},
        {"Editor", "   \n", 800, 600, true},
        {"Editor", std::nullopt, 800, 600, true},
    };
    // Failures print the application and title, with "-" for a missing one.
    for (const Case& c : cases)
        EXPECT_EQ(WindowPickerPolicy::isFilteredOut(window("1", c.app, c.title, c.width, c.height)),
                  c.filtered)
            << c.app.value_or("-") << " / " << c.title.value_or("-");
}

// Rank 0 marks a meeting window and 1 anything else; a missing application is never a meeting.
TEST(WindowPickerPolicy, MeetingRank) {
    EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", "Google Chrome", "Meet - standup")), 0);
    EXPECT_EQ(
        WindowPickerPolicy::meetingRank(window("1", "Google Chrome", "Notifications - Gmail")), 1);
    EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", "Teams", "Call")), 0);
    EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", std::nullopt, "Call")), 1);
    // The Linux class names, case and hyphens folded.
    for (const char* browser : {"google-chrome", "Chromium", "microsoft-edge", "firefox"}) {
        EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", browser, "Meet - standup")), 0)
            << browser;
        EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", browser, "Inbox")), 1) << browser;
    }
    EXPECT_EQ(WindowPickerPolicy::meetingRank(window("1", "teams-for-linux", "Call")), 0);
    // The Linux Teams class also counts for meeting chrome, so its toolbar is filtered.
    EXPECT_TRUE(WindowPickerPolicy::isFilteredOut(window("1", "teams-for-linux", "Teams toolbar")));
}

std::vector<std::string> ids(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates)
        out.push_back(c.id);
    return out;
}

// Window 8 is chrome and 9 is tiny, both dropped. The meeting 7 leads despite its 400 x 300, then
// 5 by area; 100 and 99 tie at 480000 and compare as text, so "100" comes before "99".
TEST(WindowPickerPolicy, RanksMeetingsFirstThenAreaThenIDAsText) {
    std::vector<Candidate> input = {
        window("5", "Editor", "Big", 1600, 1000),    window("99", "Editor", "Same A", 800, 600),
        window("100", "Editor", "Same B", 800, 600), window("7", "zoom", "Zoom Meeting", 400, 300),
        window("8", "zoom", "zoom floating video"),  window("9", "Editor", "tiny", 100, 100),
    };
    EXPECT_EQ(ids(WindowPickerPolicy::filteredAndRanked(input)),
              (std::vector<std::string>{"7", "5", "100", "99"}));
}

// Every window here is filtered, so the whole list is ranked: 1 and 2 tie at 480000 and sort as
// text, then 10 with area 10000. An empty input stays empty.
TEST(WindowPickerPolicy, FallsBackToTheWholeListWhenNothingIsOffered) {
    std::vector<Candidate> input = {window("2", "Editor", "", 800, 600),
                                    window("10", "Editor", "tiny", 100, 100),
                                    window("1", "Editor", std::nullopt, 800, 600)};
    EXPECT_EQ(ids(WindowPickerPolicy::filteredAndRanked(input)),
              (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_TRUE(WindowPickerPolicy::filteredAndRanked({}).empty());
}

} // namespace
} // namespace orvanta
