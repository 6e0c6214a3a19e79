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

} // namespace
} // namespace orvanta
