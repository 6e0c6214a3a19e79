#include "OrvantaKit/meeting/pulse/ProcProcessTable.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace orvanta {
namespace {

struct ProcessStatus {
    char state = '?';
    std::uint32_t parent = 0;
};

// /proc/PID/stat is "PID (NAME) STATE PPID ..."; the name may hold spaces and
// parentheses, so the fields are read after the last ')'.
std::optional<ProcessStatus> readStatus(std::uint32_t pid) {
    if (pid == 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    ProcessStatus status;
    if (!(fields >> status.state >> status.parent))
        return std::nullopt;
    return status;
}

} // namespace

bool ProcProcessTable::exists(std::uint32_t pid) {
    auto status = readStatus(pid);
    return status && status->state != 'Z' && status->state != 'X';
}

std::optional<std::uint32_t> ProcProcessTable::parentOf(std::uint32_t pid) {
    auto status = readStatus(pid);
    if (!status)
        return std::nullopt;
    return status->parent;
}

bool ProcProcessTable::descendsFrom(std::uint32_t pid, std::uint32_t ancestor) {
    // Process trees are shallow; the bound only guards against a table read mid-change.
    for (int depth = 0; depth < 128 && pid > 1; ++depth) {
        if (pid == ancestor)
            return true;
        auto parent = parentOf(pid);
        if (!parent)
            return false;
        pid = *parent;
    }
    return pid == ancestor && ancestor != 0;
}

} // namespace orvanta
