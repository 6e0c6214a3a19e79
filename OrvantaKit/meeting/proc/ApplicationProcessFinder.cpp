#include "OrvantaKit/meeting/proc/ApplicationProcessFinder.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace orvanta {
namespace {

struct ProcessInfo {
    std::uint32_t parent = 0;
    unsigned long long startTicks = 0;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "PID (NAME) STATE PPID … " with the start time as the 22nd field; the name may hold
// spaces and parentheses, so the fields are read after the last ')'.
std::optional<ProcessInfo> readStat(const std::filesystem::path& folder) {
    const std::string line = readFile(folder / "stat");
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string state;
    ProcessInfo info;
    if (!(fields >> state >> info.parent))
        return std::nullopt;
    if (state == "Z" || state == "X")
        return std::nullopt;
    std::string skipped;
    for (int field = 5; field < 22 && fields >> skipped; ++field) {
    }
    fields >> info.startTicks;
    return info;
}

bool launchedAs(const std::filesystem::path& folder, const std::string& bareID) {
    const std::string environment = readFile(folder / "environ");
    const std::string name = "GIO_LAUNCHED_DESKTOP_FILE=";
    std::size_t start = 0;
    while (start < environment.size()) {
        std::size_t end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        const std::string entry = environment.substr(start, end - start);
        if (entry.rfind(name, 0) == 0) {
            const std::string file = std::filesystem::path(entry.substr(name.size())).filename();
            return ApplicationProcessFinder::bareID(file) == bareID;
        }
        start = end + 1;
    }
    return false;
}

bool inUnitOf(const std::filesystem::path& folder, const std::string& bareID) {
    std::istringstream lines(readFile(folder / "cgroup"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::string unit = line.substr(line.rfind('/') + 1);
        if (ApplicationProcessFinder::unitBelongsTo(unit, bareID))
            return true;
    }
    return false;
}

bool flatpakOf(const std::filesystem::path& folder, const std::string& bareID) {
    std::istringstream lines(readFile(folder / "root" / ".flatpak-info"));
    std::string line;
    bool inApplication = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[')
            inApplication = line == "[Application]";
        else if (inApplication && line == "name=" + bareID)
            return true;
    }
    return false;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool namedAs(const std::filesystem::path& folder, const std::string& bareID) {
    std::string name = readFile(folder / "comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    // The kernel keeps 15 characters of a program's name.
    const std::string id = lowercased(bareID);
    return !name.empty() &&
           (lowercased(name) == id || (name.size() == 15 && id.rfind(lowercased(name), 0) == 0));
}

} // namespace

ApplicationProcessFinder::ApplicationProcessFinder(std::filesystem::path procRoot)
    : root_(std::move(procRoot)) {}

std::string ApplicationProcessFinder::bareID(const std::string& applicationID) {
    return endsWith(applicationID, ".desktop")
               ? applicationID.substr(0, applicationID.size() - std::string(".desktop").size())
               : applicationID;
}

bool ApplicationProcessFinder::unitBelongsTo(const std::string& unit, const std::string& bareID) {
    if (unit.rfind("app-", 0) != 0 || bareID.empty())
        return false;
    std::string name;
    if (endsWith(unit, ".scope")) {
        // app-[LAUNCHER-]ID-RANDOM.scope
        name = unit.substr(4, unit.size() - 4 - 6);
        const auto random = name.rfind('-');
        if (random == std::string::npos)
            return false;
        name.erase(random);
    } else if (endsWith(unit, ".service")) {
        // app-[LAUNCHER-]ID@RANDOM.service or app-[LAUNCHER-]ID.service
        name = unit.substr(4, unit.size() - 4 - 8);
        name = name.substr(0, name.find('@'));
    } else {
        return false;
    }
    // systemd writes the ID's own "-" as "\x2d", keeping "-" to separate the launcher.
    std::string escaped;
    for (char c : bareID)
        escaped += c == '-' ? std::string("\\x2d") : std::string(1, c);
    for (const std::string& id : {escaped, bareID})
        if (name == id || endsWith(name, "-" + id))
            return true;
    return false;
}

std::optional<std::uint32_t>
ApplicationProcessFinder::find(const std::string& applicationID) const {
    const std::string id = bareID(applicationID);
    if (id.empty())
        return std::nullopt;
    std::map<std::uint32_t, ProcessInfo> declared; // by launcher, unit or Flatpak
    std::map<std::uint32_t, ProcessInfo> named;    // only by program name
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        const std::string pidText = entry.path().filename();
        if (pidText.empty() ||
            !std::all_of(pidText.begin(), pidText.end(), [](char c) { return std::isdigit(c); }))
            continue;
        const auto pid = std::uint32_t(std::stoul(pidText));
        const auto info = readStat(entry.path());
        if (!info)
            continue;
        if (launchedAs(entry.path(), id) || inUnitOf(entry.path(), id) ||
            flatpakOf(entry.path(), id))
            declared[pid] = *info;
        else if (namedAs(entry.path(), id))
            named[pid] = *info;
    }
    const auto& found = declared.empty() ? named : declared;
    std::optional<std::uint32_t> topmost;
    unsigned long long earliest = 0;
    for (const auto& [pid, info] : found) {
        if (found.count(info.parent))
            continue;
        if (!topmost || info.startTicks < earliest) {
            topmost = pid;
            earliest = info.startTicks;
        }
    }
    return topmost;
}

} // namespace orvanta
