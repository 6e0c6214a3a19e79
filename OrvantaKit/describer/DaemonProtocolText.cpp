#include "OrvantaKit/describer/DaemonProtocolText.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <stdexcept>

namespace orvanta::DaemonProtocolText {
namespace {

icu::UnicodeString removeAll(const icu::UnicodeString& text, const char* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(
        new icu::RegexMatcher(icu::UnicodeString::fromUTF8(pattern), text, flags, status));
    if (U_FAILURE(status))
        throw std::logic_error(std::string("bad clean-up pattern: ") + pattern);
    icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status))
        throw std::runtime_error("text clean-up failed");
    return result;
}

} // namespace

std::string clean(std::string_view text) {
    icu::UnicodeString value = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    value = removeAll(value, "<think>.*?</think>", UREGEX_DOTALL);
    value = removeAll(value, "<think>.*$", UREGEX_DOTALL);
    value = removeAll(value, "<\\|[^>]+\\|>", 0);
    std::string utf8;
    value.toUTF8String(utf8);
    return text::trimmed(utf8);
}

} // namespace orvanta::DaemonProtocolText
