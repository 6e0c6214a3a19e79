#include "OrvantaKit/core/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orvanta::text {
namespace {

bool isWhiteSpaceOrNewline(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Calls `visit(end)` with the byte offset after each grapheme cluster until it returns false.
template <typename Visit> void forEachCharacterEnd(std::string_view text, Visit visit) {
    if (text.empty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        // Fall back to scalars.
        int32_t i = 0;
        while (i < int32_t(text.size())) {
            UChar32 c;
            U8_NEXT(text.data(), i, int32_t(text.size()), c);
            if (!visit(std::size_t(i)))
                break;
        }
        return;
    }
    it->setText(ut, status);
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
        if (!visit(std::size_t(end)))
            break;
    utext_close(ut);
}

} // namespace

std::string trimmed(std::string_view text) {
    int32_t length = int32_t(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isWhiteSpaceOrNewline(c))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), start, previous, c);
        if (c < 0 || !isWhiteSpaceOrNewline(c))
            break;
        end = previous;
    }
    return std::string(text.substr(std::size_t(start), std::size_t(end - start)));
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacterEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    int32_t i = 0;
    while (i < int32_t(text.size())) {
        UChar32 c;
        U8_NEXT(text.data(), i, int32_t(text.size()), c);
        ++count;
    }
    return count;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    if (count == 0)
        return {};
    std::size_t taken = 0, endByte = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        endByte = end;
        return ++taken < count;
    });
    return std::string(text.substr(0, taken < count ? text.size() : endByte));
}

std::string validUTF8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    const auto length = int32_t(std::min<std::size_t>(bytes.size(), INT32_MAX));
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0)
            result += "\xEF\xBF\xBD";
        else
            result.append(bytes.data() + start, std::size_t(i - start));
    }
    return result;
}

std::string displayable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const int64_t length = int64_t(text.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0)
            c = 0xFFFD;
        if (u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL))
            continue;
        if (u_charType(c) == U_CONTROL_CHAR || c == 0x2028 || c == 0x2029)
            c = ' ';
        char bytes[U8_MAX_LENGTH];
        int32_t size = 0;
        U8_APPEND_UNSAFE(bytes, size, c);
        result.append(bytes, std::size_t(size));
    }
    return result;
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            result += char(c);
        } else {
            result += char(0xC0 | (c >> 6));
            result += char(0x80 | (c & 0x3F));
        }
    }
    return result;
}

std::string shortened(std::string_view text, std::size_t maximumCharacters) {
    if (characterCount(text) <= maximumCharacters)
        return std::string(text);
    std::string cut = prefixCharacters(text, maximumCharacters);
    if (std::size_t space = cut.rfind(' '); space != std::string::npos && space > cut.size() / 2)
        cut.resize(space);
    return trimmed(cut) + "…";
}

std::string replacingLineFeeds(std::string_view text, char replacement) {
    std::string result(text);
    for (char& c : result)
        if (c == '\n')
            c = replacement;
    return result;
}

} // namespace orvanta::text
