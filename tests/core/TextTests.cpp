#include "OrvantaKit/core/Text.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  hello \n", "hello"},
        {"\t\r\n", ""},
        {"", ""},
        {"\u00a0\u2003inner  space\u2028",
         "inner  space"}, // no-break space, em space, line separator
        {"caf\u00e9", "caf\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::trimmed(c.input), c.expected) << c.input;
}

TEST(Text, CountsCharactersAndScalars) {
    // "e" + combining acute is one character of two scalars; a flag is one character of two.
    std::string text = "e\u0301\U0001F1E9\U0001F1EA!";
    EXPECT_EQ(text::characterCount(text), 3u);
    EXPECT_EQ(text::scalarCount(text), 5u);
    EXPECT_EQ(text::characterCount(""), 0u);
}

TEST(Text, PrefixKeepsWholeCharacters) {
    std::string text = "e\u0301xyz";
    EXPECT_EQ(text::prefixCharacters(text, 1), "e\u0301");
    EXPECT_EQ(text::prefixCharacters(text, 10), text);
    EXPECT_EQ(text::prefixCharacters(text, 0), "");
}

// Bytes from other programs: each ill-formed part becomes one U+FFFD, the rest is kept.
TEST(Text, ValidUTF8ReplacesWhatIsNotUTF8) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"Pr\xC3\xA4sentation", "Pr\xC3\xA4sentation"},
        {"Bad \xff\xfe title", "Bad " + r + r + " title"},
        {"Pr\xe4sentation", "Pr" + r + "sentation"}, // Latin-1
        {"cut \xE2\x82", "cut " + r},                // a sequence cut short
        {"\xC0\xAF", r + r},                         // overlong slash
        {"\xED\xA0\x80", r + r + r},                 // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},         // beyond U+10FFFF
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::validUTF8(c.bytes), c.expected) << c.bytes;
    EXPECT_EQ(text::latin1ToUTF8("Pr\xe4sentation \xff"), "Pr\xC3\xA4sentation \xC3\xBF");
}

// Titles are chosen by whoever made the window: printed or spoken, they must not drive
// the terminal, fake a second line or reorder what is shown.
TEST(Text, DisplayableTitlesCarryNoControlsOrBidiOverrides) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"Quarterly review", "Quarterly review"},
        {"Slides\n4242\tEvil - fake window", "Slides 4242 Evil - fake window"},
        {"\x1b]0;owned\x07\x1b[2J title", " ]0;owned  [2J title"},
        {"Bad \xff\xfe title", "Bad \uFFFD\uFFFD title"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"}, // right-to-left override
        {"\u2066a\u2069 \u200Fb\u200E", "a b"},     // isolates and marks
        {"C1\u0085next\u009B", "C1 next "},         // next line, CSI
        {"line\u2028sep", "line sep"},
        {"Pr\u00e4sentation \u05e9\u05dc\u05d5\u05dd",
         "Pr\u00e4sentation \u05e9\u05dc\u05d5\u05dd"},
        {std::string("nul\0byte", 8), "nul byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::displayable(c.input), c.expected) << c.input;
}

TEST(Text, ShortenedCutsAtASpaceNearTheLimit) {
    EXPECT_EQ(text::shortened("Weekly sync", 100), "Weekly sync");
    const std::string words = "Meeting " + std::string(20, 'a') + " " + std::string(20, 'b');
    EXPECT_EQ(text::shortened(words, 40), "Meeting " + std::string(20, 'a') + "…");
    const std::string oneWord(300, 'x');
    EXPECT_EQ(text::shortened(oneWord, 100), std::string(100, 'x') + "…");
    EXPECT_EQ(text::shortened("e\u0301e\u0301e\u0301", 2), "e\u0301e\u0301…");
}

} // namespace
} // namespace orvanta
