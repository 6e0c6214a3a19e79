#include "OrvantaKit/capture/WindowPickerPolicy.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <algorithm>
#include <unicode/unistr.h>

namespace orvanta {
namespace {

struct ChromeRule {
    std::vector<std::string> applicationNames;
    std::vector<std::string> requiredTitleFragments;
    std::vector<std::string> chromeTitleFragments;

    bool matches(const std::string& applicationName, const std::string& title) const {
        if (std::find(applicationNames.begin(), applicationNames.end(), applicationName) ==
            applicationNames.end())
            return false;
        return std::all_of(
            requiredTitleFragments.begin(), requiredTitleFragments.end(),
            [&](const std::string& fragment) { return title.find(fragment) != std::string::npos; });
    }
};

const std::vector<ChromeRule>& chromeRules() {
    static const std::vector<ChromeRule> rules = [] {
        const std::vector<std::string> chrome = {"toolbar",  "statusbar",  "hud",         "toast",
                                                 "floating", "annotation", "notification"};
        return std::vector<ChromeRule>{
            {{"zoom"}, {}, chrome},
            {{"microsoft teams", "teams", "teams for linux"}, {}, chrome},
            {{"google chrome", "safari", "chromium", "microsoft edge", "firefox"},
             {"meet"},
             chrome},
        };
    }();
    return rules;
}

// Trimmed and lower-cased; absent gives the empty key.
std::string key(const std::optional<std::string>& value) {
    if (!value)
        return {};
    std::string out;
    icu::UnicodeString::fromUTF8(text::trimmed(*value)).toLower().toUTF8String(out);
    return out;
}

// The application's key with hyphens as spaces, so the X11 class names
// ("google-chrome", "teams-for-linux") meet the names the rules use.
std::string applicationKey(const std::optional<std::string>& value) {
    std::string out = key(value);
    std::replace(out.begin(), out.end(), '-', ' ');
    return out;
}

bool contains(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

} // namespace

bool WindowPickerPolicy::isFilteredOut(const Candidate& candidate) {
    if (candidate.width < 200 || candidate.height < 200)
        return true;
    std::string title = key(candidate.title);
    if (title.empty())
        return true;
    std::string application = applicationKey(candidate.applicationName);
    for (const ChromeRule& rule : chromeRules()) {
        if (!rule.matches(application, title))
            continue;
        for (const std::string& fragment : rule.chromeTitleFragments)
            if (contains(title, fragment))
                return true;
    }
    return false;
}

int WindowPickerPolicy::meetingRank(const Candidate& candidate) {
    std::string application = applicationKey(candidate.applicationName);
    std::string title = key(candidate.title);
    // The chrome rules name the meeting applications: a rule without required title
    // fragments is a meeting application, the browsers' rule needs "meet" in the title.
    for (const ChromeRule& rule : chromeRules())
        if (rule.matches(application, title))
            return 0;
    return 1;
}

std::vector<WindowPickerPolicy::Candidate>
WindowPickerPolicy::filteredAndRanked(const std::vector<Candidate>& candidates) {
    std::vector<Candidate> kept;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(kept),
                 [](const Candidate& candidate) { return !isFilteredOut(candidate); });
    if (kept.empty())
        kept = candidates;
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        int rankA = meetingRank(a), rankB = meetingRank(b);
        if (rankA != rankB)
            return rankA < rankB;
        double areaA = a.width * a.height, areaB = b.width * b.height;
        if (areaA != areaB)
            return areaA > areaB;
        return a.id < b.id;
    });
    return kept;
}

} // namespace orvanta
