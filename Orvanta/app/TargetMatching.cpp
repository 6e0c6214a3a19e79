/*
 * Finds a capture target by a case-insensitive substring of its menu title, applying ICU case
 * folding to both sides.
 */
#include "Orvanta/app/TargetMatching.hpp"

#include <unicode/unistr.h>

namespace orvanta::app {
namespace {

icu::UnicodeString folded(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).foldCase();
}

} // namespace

std::optional<CaptureTarget>
firstTargetWithTitleContaining(const std::vector<CaptureTarget>& targets, const std::string& text) {
    const icu::UnicodeString wanted = folded(text);
    // An empty text would be contained in every title, so it matches nothing instead.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const CaptureTarget& target : targets)
        if (folded(target.menuTitle()).indexOf(wanted) >= 0)
            return target;
    return std::nullopt;
}

} // namespace orvanta::app
