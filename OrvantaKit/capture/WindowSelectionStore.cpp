#include "OrvantaKit/capture/WindowSelectionStore.hpp"

#include <set>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvanta {
namespace {

// Unicode case folding with combining marks removed after canonical decomposition,
// then split at white space and joined with single spaces.
icu::UnicodeString folded(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status))
        return source.foldCase();
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    icu::UnicodeString words;
    bool pendingSpace = false;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_getIntPropertyValue(c, UCHAR_GENERAL_CATEGORY) == U_NON_SPACING_MARK)
            continue;
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !words.isEmpty();
            continue;
        }
        if (pendingSpace)
            words.append(UChar32(' '));
        pendingSpace = false;
        words.append(c);
    }
    words.foldCase();
    icu::UnicodeString composed = nfc->normalize(words, status);
    return U_FAILURE(status) ? words : composed;
}

std::vector<UChar32> codePoints(const icu::UnicodeString& text) {
    std::vector<UChar32> out;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        out.push_back(c);
        i += U16_LENGTH(c);
    }
    return out;
}

} // namespace

void WindowSelectionStore::save(const WindowSelection& selection) {
    userDefaults_->setString(applicationNameDefaultsKey, selection.applicationName);
    userDefaults_->setString(windowTitleDefaultsKey, selection.windowTitle);
    if (selection.windowID)
        userDefaults_->setString(windowIDDefaultsKey, *selection.windowID);
    else
        userDefaults_->remove(windowIDDefaultsKey);
}

std::optional<WindowSelection> WindowSelectionStore::load() const {
    auto applicationName = userDefaults_->stringValue(applicationNameDefaultsKey);
    if (!applicationName)
        return std::nullopt;
    auto title = userDefaults_->stringValue(windowTitleDefaultsKey);
    if (!title)
        return std::nullopt;
    return WindowSelection(*applicationName, *title,
                           userDefaults_->stringValue(windowIDDefaultsKey));
}

std::string WindowSelectionStore::normalized(const std::string& text) {
    std::string out;
    folded(text).toUTF8String(out);
    return out;
}

int WindowSelectionStore::titleSimilarity(const std::string& a, const std::string& b) {
    std::vector<UChar32> left = codePoints(folded(a));
    std::vector<UChar32> right = codePoints(folded(b));
    int prefix = 0;
    while (std::size_t(prefix) < left.size() && std::size_t(prefix) < right.size() &&
           left[prefix] == right[prefix])
        ++prefix;
    std::set<UChar32> leftSet(left.begin(), left.end());
    int shared = 0;
    for (UChar32 c : std::set<UChar32>(right.begin(), right.end()))
        shared += leftSet.count(c) ? 1 : 0;
    return prefix * 100 + shared;
}

std::optional<CaptureTarget>
WindowSelectionStore::bestMatch(const WindowSelection& selection,
                                const std::vector<CaptureTarget>& targets) {
    std::string application = normalized(selection.applicationName);
    // X11 hands a closed window's ID to the next new window, possibly another program's:
    // the ID counts only for the same application (a changed title is still followed).
    if (selection.windowID) {
        for (const CaptureTarget& target : targets)
            if (target.id == *selection.windowID && normalized(target.appName) == application)
                return target;
    }
    std::vector<const CaptureTarget*> sameApplication;
    for (const CaptureTarget& target : targets)
        if (normalized(target.appName) == application)
            sameApplication.push_back(&target);
    if (sameApplication.empty())
        return std::nullopt;
    std::string title = normalized(selection.windowTitle);
    for (const CaptureTarget* target : sameApplication)
        if (normalized(target->title) == title)
            return *target;
    if (sameApplication.size() == 1)
        return *sameApplication.front();
    const CaptureTarget* best = sameApplication.front();
    int bestScore = titleSimilarity(best->title, selection.windowTitle);
    for (const CaptureTarget* target : sameApplication) {
        int score = titleSimilarity(target->title, selection.windowTitle);
        if (score > bestScore) {
            best = target;
            bestScore = score;
        }
    }
    return *best;
}

} // namespace orvanta
