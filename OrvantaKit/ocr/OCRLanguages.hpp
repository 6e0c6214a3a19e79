#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanta {

// Which languages the recogniser reads, from the setting "orvanta.ocr.languages"
// (Tesseract's form, "deu+eng": the first leads) or, without it, the language of the
// user's locale when its data is installed, then English.
struct OCRLanguages {
    static constexpr const char* settingsKey = "orvanta.ocr.languages";

    std::string tesseract = "eng"; // "deu+eng"
    std::string language = "en";   // the leading language's code, for the daemon's words

    bool operator==(const OCRLanguages&) const = default;

    // `setting`: the stored value, if any; `localeName`: "de_DE.UTF-8", "C" …;
    // `installed`: whether the recogniser has data for a name ("deu"). Names without
    // data are left out (the engine would refuse to start); English when none is left.
    static OCRLanguages resolve(const std::optional<std::string>& setting,
                                const std::string& localeName,
                                const std::function<bool(const std::string&)>& installed);

    // From the settings, the environment's locale (LC_ALL, LC_MESSAGES, LANG) and the
    // Tesseract data folders (TESSDATA_PREFIX, then Debian's).
    static OCRLanguages standard(SettingsStore& settings);
};

} // namespace orvanta
