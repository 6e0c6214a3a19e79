#include "OrvantaKit/core/Paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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

void createPrivateDirectory(const std::filesystem::path& directory, std::error_code& error) {
    error.clear();
    if (std::filesystem::is_directory(directory, error))
        return;
    error.clear();
    if (directory.has_parent_path()) {
        std::filesystem::create_directories(directory.parent_path(), error);
        if (error)
            return;
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        error = std::error_code(errno, std::generic_category());
    else if (!std::filesystem::is_directory(directory, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
}

} // namespace orvanta::paths
