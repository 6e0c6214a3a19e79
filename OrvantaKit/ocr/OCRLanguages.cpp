/*
 * Turns the stored language setting, the locale and the installed Tesseract data into the
 * recogniser's joined language string and the leading language's two-letter code. `resolve` takes
 * the setting's plain, deduplicated names. Without any, it uses the locale's language followed by
 * English. It then drops names without data, keeps "eng" whatever `installed` says, and joins what
 * is left with '+'. `standard` gives `resolve` the real setting, the environment's locale and a
 * check of the data folders. The helpers share only the fixed table pairing two-letter codes with
 * data names.
 */
#include "OrvantaKit/ocr/OCRLanguages.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

// Tesseract's data names of the languages the daemon and users are likely to have.
const std::vector<std::pair<std::string, std::string>> languageNames = {
    {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"},
    {"nl", "nld"}, {"pt", "por"}, {"pl", "pol"}, {"sv", "swe"}, {"da", "dan"},
    {"fi", "fin"}, {"nb", "nor"}, {"cs", "ces"}, {"tr", "tur"}, {"ru", "rus"}};

// The language part of a locale ends at the first '_', '.', '@' or '-', so "de_DE.UTF-8" gives
// "de" and thus "deu". "C" lowers to "c", which matches no entry, so such a locale gives no name.
std::optional<std::string> dataNameOfLocale(const std::string& localeName) {
    std::string code = localeName.substr(0, localeName.find_first_of("_.@-"));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [twoLetter, dataName] : languageNames)
        if (twoLetter == code)
            return dataName;
    return std::nullopt;
}

// A data name outside the table, such as "jpn", comes back as it stands, so `language` may then
// hold a three-letter name.
std::string codeOfDataName(const std::string& dataName) {
    for (const auto& [twoLetter, name] : languageNames)
        if (name == dataName)
            return twoLetter;
    return dataName;
}

// Plain names only: the value becomes part of a data file's path.
bool isDataName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
}

// Whitespace anywhere inside a piece is removed, so " deu + eng " gives deu, eng. Pieces that are
// empty, hold other characters or repeat an earlier one are dropped, and first-seen order is kept
// so the leading language stays first: "deu+../x+deu" gives only "deu".
std::vector<std::string> namesIn(const std::string& setting) {
    std::vector<std::string> names;
    std::stringstream stream(setting);
    std::string name;
    while (std::getline(stream, name, '+')) {
        name.erase(std::remove_if(name.begin(), name.end(),
                                  [](unsigned char c) { return std::isspace(c); }),
                   name.end());
        if (isDataName(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// The first non-empty variable wins, in this order. With none set, "C" maps to no language, so
// only English is wanted.
std::string localeOfEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

// TESSDATA_PREFIX, when set, is checked before the fixed folder. Passing `error` keeps a missing
// folder or a denied lookup from throwing; such a case counts as not installed.
bool installedInDataFolders(const std::string& name) {
    std::vector<std::filesystem::path> folders;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        folders.emplace_back(prefix);
    folders.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    std::error_code error;
    return std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& folder) {
        return std::filesystem::is_regular_file(folder / (name + ".traineddata"), error);
    });
}

} // namespace

OCRLanguages OCRLanguages::resolve(const std::optional<std::string>& setting,
                                   const std::string& localeName,
                                   const std::function<bool(const std::string&)>& installed) {
    std::vector<std::string> wanted;
    if (setting)
        wanted = namesIn(*setting);
    // An empty or wholly invalid setting acts like no setting. With locale "fr_FR" and no setting,
    // `wanted` is fra, eng; without French data the result is "eng" and "en".
    if (wanted.empty()) {
        if (auto local = dataNameOfLocale(localeName); local && *local != "eng")
            wanted.push_back(*local);
        wanted.push_back("eng");
    }
    std::vector<std::string> usable;
    for (const auto& name : wanted)
        if (name == "eng" || installed(name))
            usable.push_back(name);
    // This is reached when every named language lacks data and "eng" was not among them: a setting
    // of "deu" without German data gives "eng".
    if (usable.empty())
        usable.push_back("eng");

    OCRLanguages result;
    // `tesseract` starts as "eng", so it must be emptied before joining, or the result would begin
    // with a stray "eng".
    result.tesseract.clear();
    for (const auto& name : usable)
        result.tesseract += (result.tesseract.empty() ? "" : "+") + name;
    // The code follows the first usable name, so a leading name dropped for missing data hands the
    // lead to the next one.
    result.language = codeOfDataName(usable.front());
    return result;
}

OCRLanguages OCRLanguages::standard(SettingsStore& settings) {
    return resolve(settings.stringValue(settingsKey), localeOfEnvironment(),
                   installedInDataFolders);
}

} // namespace orvanta
