#pragma once

#include "OrvantaKit/usage/UsageEvent.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The machine figures of a sessionInfo event, read from Linux's own sources. Every
// source is a path so that tests can point it at fixtures.
class LinuxSystemInfo {
  public:
    struct Sources {
        std::filesystem::path cpuInfo = "/proc/cpuinfo";
        std::filesystem::path memInfo = "/proc/meminfo";
        // The first of these that names the distribution wins.
        std::vector<std::filesystem::path> osRelease = {"/etc/os-release", "/usr/lib/os-release"};
        std::filesystem::path thermalZones = "/sys/class/thermal";
        // Free space is that of the volume holding this folder (or its nearest
        // existing parent).
        std::filesystem::path dataDirectory;
    };

    explicit LinuxSystemInfo(Sources sources) : sources_(std::move(sources)) {}

    UsageSystemInfo read() const;
    // This machine's figures, free space measured where usage data is kept.
    static UsageSystemInfo current();

    // "model name" of the first processor in /proc/cpuinfo.
    std::optional<std::string> chip() const;
    // PRETTY_NAME of os-release; else the kernel's name and release.
    std::string osVersion() const;
    // MemTotal of /proc/meminfo (else sysconf) in whole GiB, rounded down.
    std::int64_t memoryGB() const;
    // Space available to unprivileged users (statvfs f_bavail) in whole GiB.
    std::optional<std::int64_t> freeDiskGB() const;
    // The worst state of all thermal zones; 0 when no zone reports trip points.
    std::int64_t thermalState() const;

  private:
    Sources sources_;
};

} // namespace orvanta
