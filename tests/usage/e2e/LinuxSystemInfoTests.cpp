#include "OrvantaKit/usage/linux/LinuxSystemInfo.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A fake /proc, /etc and /sys under a temporary folder.
struct Machine {
    testing::TempDirectory root;
    LinuxSystemInfo::Sources sources;

    Machine() {
        sources.cpuInfo = root / "proc/cpuinfo";
        sources.memInfo = root / "proc/meminfo";
        sources.osRelease = {root / "etc/os-release", root / "usr/lib/os-release"};
        sources.thermalZones = root / "sys/class/thermal";
        sources.dataDirectory = root / "home/.local/share/orvanta/usage";
    }
    LinuxSystemInfo info() const { return LinuxSystemInfo(sources); }

    void zone(int index, std::int64_t temperature,
              const std::vector<std::pair<std::string, std::int64_t>>& trips) {
        fs::path zone = sources.thermalZones / ("thermal_zone" + std::to_string(index));
        writeText(zone / "temp", std::to_string(temperature) + "\n");
        for (std::size_t i = 0; i < trips.size(); ++i) {
            std::string prefix = "trip_point_" + std::to_string(i) + "_";
            writeText(zone / (prefix + "type"), trips[i].first + "\n");
            writeText(zone / (prefix + "temp"), std::to_string(trips[i].second) + "\n");
        }
    }
};

TEST(LinuxSystemInfo, ReadsModelNameMemoryAndPrettyName) {
    Machine machine;
    writeText(machine.sources.cpuInfo, "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                       "model name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\n"
                                       "\nprocessor\t: 1\nmodel name\t: second\n");
    writeText(machine.sources.memInfo, "MemTotal:       16318428 kB\nMemFree:  100 kB\n");
    writeText(machine.sources.osRelease[1],
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    auto info = machine.info().read();
    EXPECT_EQ(info.chip, "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz");
    EXPECT_EQ(info.memoryGB, 15); // 15.56 GiB rounded down
    EXPECT_EQ(info.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info.thermalState, 0); // no zones
    ASSERT_TRUE(info.freeDiskGB);    // the nearest existing folder's volume
    EXPECT_GE(*info.freeDiskGB, 0);

    // /etc/os-release wins over /usr/lib/os-release, single quotes too.
    writeText(machine.sources.osRelease[0], "PRETTY_NAME='Ubuntu 24.04 LTS'\n");
    EXPECT_EQ(machine.info().osVersion(), "Ubuntu 24.04 LTS");
}

TEST(LinuxSystemInfo, MissingSourcesGiveAbsentChipAndFallbacks) {
    Machine machine;
    auto info = machine.info();
    EXPECT_EQ(info.chip(), std::nullopt);
    EXPECT_FALSE(info.osVersion().empty()); // the kernel's name and release
    EXPECT_GT(info.memoryGB(), -1);         // sysconf
    machine.sources.dataDirectory = "relative/missing";
    EXPECT_TRUE(machine.info().freeDiskGB());
}

TEST(LinuxSystemInfo, ThermalStateIsTheWorstZone) {
    struct Case {
        std::int64_t temperature;
        std::int64_t state;
    };
    const std::vector<std::pair<std::string, std::int64_t>> trips = {
        {"active", 60000}, {"passive", 85000}, {"hot", 95000}, {"critical", 105000}};
    for (auto c : std::vector<Case>{{45000, 0}, {60000, 1}, {86000, 2}, {96000, 2}, {105000, 3}}) {
        Machine machine;
        machine.zone(0, 40000, trips);
        machine.zone(1, c.temperature, trips);
        EXPECT_EQ(machine.info().thermalState(), c.state) << c.temperature;
    }
    Machine noTrips;
    noTrips.zone(0, 99000, {});
    EXPECT_EQ(noTrips.info().thermalState(), 0);
}

TEST(LinuxSystemInfo, ThisMachineAnswersEveryFigure) {
    LinuxSystemInfo::Sources sources;
    sources.dataDirectory = fs::temp_directory_path();
    auto info = LinuxSystemInfo(sources).read();
    EXPECT_TRUE(info.osVersion);
    EXPECT_GT(info.memoryGB.value_or(0), 0);
    EXPECT_TRUE(info.freeDiskGB);
    EXPECT_TRUE(info.thermalState);
}

} // namespace
} // namespace orvanta
