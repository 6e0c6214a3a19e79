#include "OrvantaKit/usage/linux/LinuxSystemInfo.hpp"

#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/usage/UsageMetrics.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace orvanta {

UsageSystemInfo LinuxSystemInfo::current() {
    Sources sources;
    sources.dataDirectory = UsageMetrics::defaultDirectory();
    return LinuxSystemInfo(sources).read();
}
namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// The value of the first "key<spaces>:value" line of a /proc style file.
std::optional<std::string> colonField(const fs::path& file, std::string_view key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto colon = line.find(':');
        if (colon != std::string::npos && trim(std::string_view(line).substr(0, colon)) == key)
            return trim(std::string_view(line).substr(colon + 1));
    }
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text))
        return std::nullopt;
    text = trim(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string readWord(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// os-release values may be quoted with " or ' and use backslash escapes.
std::string unquote(std::string value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front())
        return value;
    std::string result;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        result += value[i];
    }
    return result;
}

// State of one zone from its temperature and trip points (both in millidegrees).
std::int64_t zoneState(const fs::path& zone) {
    auto temperature = readInteger(zone / "temp");
    if (!temperature)
        return 0;
    std::int64_t state = 0;
    for (int index = 0;; ++index) {
        std::string prefix = "trip_point_" + std::to_string(index) + "_";
        auto tripTemperature = readInteger(zone / (prefix + "temp"));
        if (!tripTemperature)
            break;
        if (*temperature < *tripTemperature || *tripTemperature <= 0)
            continue;
        std::string type = readWord(zone / (prefix + "type"));
        if (type == "critical")
            state = std::max<std::int64_t>(state, 3);
        else if (type == "hot" || type == "passive") // the kernel throttles from here
            state = std::max<std::int64_t>(state, 2);
        else if (type == "active") // fans are running
            state = std::max<std::int64_t>(state, 1);
    }
    return state;
}

} // namespace

UsageSystemInfo LinuxSystemInfo::read() const {
    UsageSystemInfo info;
    info.chip = chip();
    info.osVersion = osVersion();
    info.memoryGB = memoryGB();
    info.freeDiskGB = freeDiskGB();
    info.thermalState = thermalState();
    return info;
}

std::optional<std::string> LinuxSystemInfo::chip() const {
    auto name = colonField(sources_.cpuInfo, "model name");
    if (!name || name->empty())
        return std::nullopt;
    return name;
}

std::string LinuxSystemInfo::osVersion() const {
    for (const auto& file : sources_.osRelease) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("PRETTY_NAME=", 0) != 0)
                continue;
            // Any administrator writes this file; usage lines and the report are UTF-8.
            std::string name = text::validUTF8(unquote(trim(std::string_view(line).substr(12))));
            if (!name.empty())
                return name;
        }
    }
    utsname kernel{};
    if (uname(&kernel) == 0)
        return std::string(kernel.sysname) + " " + kernel.release;
    return "Linux";
}

std::int64_t LinuxSystemInfo::memoryGB() const {
    // "MemTotal:       16318428 kB"
    if (auto total = colonField(sources_.memInfo, "MemTotal")) {
        std::int64_t kibibytes = 0;
        auto [end, error] =
            std::from_chars(total->data(), total->data() + total->size(), kibibytes);
        if (error == std::errc() && kibibytes > 0)
            return kibibytes >> 20;
    }
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return (static_cast<std::int64_t>(pages) * pageSize) >> 30;
}

std::optional<std::int64_t> LinuxSystemInfo::freeDiskGB() const {
    // The data folder may not exist yet; its volume is that of its nearest parent.
    std::error_code error;
    fs::path folder = fs::absolute(sources_.dataDirectory, error);
    if (error)
        return std::nullopt;
    while (!fs::exists(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    struct statvfs volume {};
    if (statvfs(folder.c_str(), &volume) != 0)
        return std::nullopt;
    unsigned long long bytes = static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize;
    return static_cast<std::int64_t>(bytes >> 30);
}

std::int64_t LinuxSystemInfo::thermalState() const {
    std::int64_t state = 0;
    std::error_code error;
    for (fs::directory_iterator entry(sources_.thermalZones, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind("thermal_zone", 0) == 0)
            state = std::max(state, zoneState(entry->path()));
    }
    return state;
}

} // namespace orvanta
