// Recognised words grouped into lines with boxes, and the recognition languages.
#include "OrvantaKit/ocr/OCRLanguages.hpp"
#include "OrvantaKit/ocr/OCRLineGrouping.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvanta {
namespace {

// Builds a recognised word with the box {left, top, width, height}. By default every word sits on
// one 20-pixel-high line at top 10.
RecognizedWord word(std::string text, int left, int width, bool startsLine = false, int top = 10,
                    int height = 20) {
    return {std::move(text), {left, top, width, height}, startsLine};
}

// texts, boxes and wordHeights run in parallel, one entry per grouped line.
struct GroupingCase {
    const char* name;
    std::vector<RecognizedWord> words;
    std::vector<std::string> texts;
    std::vector<TextBox> boxes;
    std::vector<int> wordHeights;
};

TEST(OCRLineGroupingTest, CutsLinesAtWideGapsAndSeparators) {
    // In the second case the gap is 83 − 60 = 23, just under 1.2 × 20 = 24. In the third case a
    // gap of 70 − 60 = 10 joins, while 300 − 90 = 210 parts. A box is the union of its words: 100
    // to 200 + 70 gives width 170. In the pointer case the box grows to height 77, while
    // wordHeights stays at the small words' 46.
    const std::vector<GroupingCase> cases = {
        {"words of a line with normal gaps stay one line, its box spans them",
         {word("Quarterly", 100, 90, true), word("results", 200, 70, false, 14, 16)},
         {"Quarterly results"},
         {{100, 10, 170, 20}},
         {16}}, // the lower quartile
        {"a gap just under 1.2 word heights still joins",
         {word("Client", 0, 60, true), word("IP", 83, 20)},
         {"Client IP"},
         {{0, 10, 103, 20}},
         {20}},
        {"a wider gap parts table cells on one height",
         {word("Client", 0, 60, true), word("IP", 70, 20), word("222.127.111.234", 300, 150)},
         {"Client IP", "222.127.111.234"},
         {{0, 10, 90, 20}, {300, 10, 150, 20}},
         {20, 20}},
        {"the recogniser's own line starts are kept even when close",
         {word("Title", 0, 50, true), word("Point", 55, 50, true, 40)},
         {"Title", "Point"},
         {{0, 10, 50, 20}, {55, 40, 50, 20}},
         {20, 20}},
        {"a drawn separator parts cells and is dropped",
         {word("Status", 0, 60, true), word("|", 65, 4), word("200", 75, 30)},
         {"Status", "200"},
         {{0, 10, 60, 20}, {75, 10, 30, 20}},
         {20, 20}},
        {"blank words are dropped and words are trimmed",
         {word(" ", 0, 5, true), word(" Gold\n", 10, 40), word("", 55, 5)},
         {"Gold"},
         {{10, 10, 40, 20}},
         {20}},
        {"a tall word widens the allowed gap for its neighbour",
         {word("Big", 0, 60, true, 0, 60), word("small", 130, 40, false, 40, 20)},
         {"Big small"},
         {{0, 0, 170, 60}},
         {20}},
        {"a pointer merged into words stretches the box, not the word height",
         {word("Why", 92, 145, true, 60, 59), word("Our", 262, 120, false, 61, 46),
          word("Customers", 406, 355, false, 61, 46), word("Stay", 789, 144, false, 61, 58),
          word("With", 960, 142, false, 56, 77), word("Us", 1140, 76, false, 62, 67)},
         {"Why Our Customers Stay With Us"},
         {{92, 56, 1124, 77}},
         {46}},
        {"no words, no lines", {}, {}, {}, {}},
    };
    // Every case checks all three outputs. The empty input must give three empty vectors.
    for (const auto& test : cases) {
        auto lines = OCRLineGrouping::group(test.words);
        EXPECT_EQ(lines.texts, test.texts) << test.name;
        EXPECT_EQ(lines.boxes, test.boxes) << test.name;
        EXPECT_EQ(lines.wordHeights, test.wordHeights) << test.name;
    }
}

// setting is the user's choice, with nullopt or an empty string meaning none, and locale is the
// environment's. tesseract is the "+"-joined list of model names, and language is the two-letter
// code of its first entry, as deu+eng gives de.
struct LanguageCase {
    const char* name;
    std::optional<std::string> setting;
    std::string locale;
    std::string tesseract;
    std::string language;
};

// Only installed names survive. With no usable setting, the locale's language comes first and eng
// follows, never twice. When nothing usable remains, eng alone is used.
TEST(OCRLanguagesTest, LocaleLanguageWhenInstalledThenEnglish) {
    const std::set<std::string> installed = {"eng", "deu", "fra"};
    const std::vector<LanguageCase> cases = {
        {"German locale with its data leads", std::nullopt, "de_DE.UTF-8", "deu+eng", "de"},
        {"a bare language code", std::nullopt, "fr", "fra+eng", "fr"},
        {"locale without installed data", std::nullopt, "es_ES.UTF-8", "eng", "en"},
        {"English locale is not doubled", std::nullopt, "en_GB.UTF-8", "eng", "en"},
        {"C locale", std::nullopt, "C.UTF-8", "eng", "en"},
        {"unknown locale", std::nullopt, "xx_YY", "eng", "en"},
        {"the setting holds", "fra+eng", "de_DE.UTF-8", "fra+eng", "fr"},
        {"English first in the setting", "eng+deu", "C", "eng+deu", "en"},
        {"names without data are left out", "spa+deu", "C", "deu", "de"},
        {"nothing usable falls back to English", "spa", "de_DE", "eng", "en"},
        {"spaces and repeats are tidied", " deu + deu +eng", "C", "deu+eng", "de"},
        {"path characters are not names", "../../etc/x+deu", "C", "deu", "de"},
        {"an empty setting means the default", "", "de_AT.UTF-8", "deu+eng", "de"},
    };
    // Answers whether a name is installed from the fixed set above, not from the disk.
    auto has = [&](const std::string& name) { return installed.count(name) > 0; };
    for (const auto& test : cases) {
        auto resolved = OCRLanguages::resolve(test.setting, test.locale, has);
        EXPECT_EQ(resolved.tesseract, test.tesseract) << test.name;
        EXPECT_EQ(resolved.language, test.language) << test.name;
    }
}

} // namespace
} // namespace orvanta
