/*
 * Tests how a remembered window choice is normalized, scored against titles, matched to the
 * windows open now, and saved to and loaded from a SettingsStore under fixed keys.
 */
#include "OrvantaKit/capture/WindowSelectionStore.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

CaptureTarget target(std::string id, std::string app, std::string title) {
    return CaptureTarget{std::move(id), std::move(app), std::move(title), true};
}

// Runs of spaces, tabs and non-breaking spaces collapse to one space and ends are trimmed; case
// and accents fold, while "STRASSE" only lowers case.
TEST(WindowSelectionStore, NormalizedFoldsCaseDiacriticsAndWhiteSpace) {
    EXPECT_EQ(WindowSelectionStore::normalized("  Zoom   Meeting "),
              WindowSelectionStore::normalized("zoom meeting"));
    EXPECT_EQ(WindowSelectionStore::normalized("Réunion"), "reunion");
    EXPECT_EQ(WindowSelectionStore::normalized("STRASSE\tÜber\u00A0Ångström"),
              "strasse uber angstrom");
}

// The ten shared characters are s, p, r, i, n, t, e, v, w and the space. Matching runs on
// normalized text, so "Éa" and "ea" share the whole two-character prefix: 2 x 100 + 2.
TEST(WindowSelectionStore, TitleSimilarityIsPrefixTimesHundredPlusSharedCharacters) {
    // "sprint review" vs "sprint review (shared)": prefix 13; shared distinct letters.
    EXPECT_EQ(WindowSelectionStore::titleSimilarity("Sprint Review", "Sprint Review (shared)"),
              13 * 100 + 10);
    EXPECT_EQ(WindowSelectionStore::titleSimilarity("abc", "xyz"), 0);
    EXPECT_EQ(WindowSelectionStore::titleSimilarity("Éa", "ea"), 200 + 2);
}

TEST(WindowSelectionStore, BestMatchPrefersIDThenNameAndTitleThenSimilarity) {
    std::vector<CaptureTarget> targets = {
        target("1", "Zoom", "Sprint Planning"), target("2", "Zoom", "Sprint Review"),
        target("123", "Other", "Renamed"), target("4", "Zoom Meetings", "Sprint Review (shared)"),
        target("5", "Zoom", "Retro")};
    // Returns the matched target's ID, or "none" when bestMatch finds nothing.
    auto match = [&](WindowSelection selection) {
        auto found = WindowSelectionStore::bestMatch(selection, targets);
        return found ? found->id : std::string("none");
    };
    // The ID wins over a changed title, but not for another application: X11 reuses the
    // ID of a closed window for the next one, which may be anyone's.
    EXPECT_EQ(match({"Zoom", "Sprint Planning", "5"}), "5");
    EXPECT_EQ(match({"ZOOM", "Old title", "5"}), "5");
    // ID 123 belongs to Other, so it is ignored and the exact Zoom name and title choose 1.
    EXPECT_EQ(match({"Zoom", "Sprint Planning", "123"}), "1");
    EXPECT_EQ(match({"Private Notes", "Diary", "123"}), "none");
    // An unknown ID falls through to the case-folded name and title.
    EXPECT_EQ(match({"zoom", "sprint planning", "999"}), "1");
    // The exact title exists only under "Zoom Meetings", a different application, so the most
    // similar Zoom title wins: 2.
    EXPECT_EQ(match({"Zoom", "Sprint Review (shared)", std::nullopt}), "2");
    EXPECT_EQ(match({"Zoom", "Something else", std::nullopt}), "1");
    EXPECT_EQ(match({"Other", "Anything", std::nullopt}), "123"); // the only one left
    // The application must match after normalizing: "Zoom Meeting" matches neither "Zoom" nor
    // "Zoom Meetings".
    EXPECT_EQ(match({"Zoom Meeting", "Sprint Review", std::nullopt}), "none");
    EXPECT_EQ(match({"Missing", "Sprint Review", std::nullopt}), "none");
}

TEST(WindowSelectionStore, SavesAndLoadsThroughTheSettingsStore) {
    auto settings = SettingsStore::inMemory();
    WindowSelectionStore store(settings);
    EXPECT_FALSE(store.load());
    // A selection built from a target keeps its application, title and ID.
    store.save(WindowSelection(target("42", "Zoom", "Zoom Meeting")));
    EXPECT_EQ(store.load(), WindowSelection("Zoom", "Zoom Meeting", "42"));
    EXPECT_EQ(settings->stringValue("orvanta.capture.window.id"), "42");

    // Saving without an ID removes the stored ID key rather than leaving the old one.
    store.save(WindowSelection("Zoom", "Other", std::nullopt));
    EXPECT_FALSE(settings->contains("orvanta.capture.window.id"));
    EXPECT_EQ(store.load(), WindowSelection("Zoom", "Other", std::nullopt));

    // Without a stored title, load returns nothing even though the application is still stored.
    settings->remove("orvanta.capture.window.title");
    EXPECT_FALSE(store.load());
}

} // namespace
} // namespace orvanta
