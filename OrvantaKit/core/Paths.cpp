#include "OrvantaKit/core/Paths.hpp"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace orvanta::paths {
namespace {

std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (value && *value && value[0] == '/')
        return value;
    return fallback;
}

} // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path configHome() {
    return fromEnvironment("XDG_CONFIG_HOME", homeDirectory() / ".config");
}

std::filesystem::path dataHome() {
    return fromEnvironment("XDG_DATA_HOME", homeDirectory() / ".local" / "share");
}

std::filesystem::path stateHome() {
    return fromEnvironment("XDG_STATE_HOME", homeDirectory() / ".local" / "state");
}

std::filesystem::path documentsDirectory() {
    // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
    std::ifstream dirs(configHome() / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(dirs, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            return homeDirectory().string() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return homeDirectory() / "Documents";
}

std::filesystem::path settingsFile() {
    return configHome() / "orvanta" / "settings.json";
}
std::filesystem::path debugLogFile() {
    return stateHome() / "orvanta" / "Orvanta.log";
}
std::filesystem::path applicationData() {
    return dataHome() / "orvanta";
}

} // namespace orvanta::paths
