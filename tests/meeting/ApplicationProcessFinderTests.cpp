// The application ID → process look-up on small /proc-like trees.

#include "OrvantaKit/meeting/proc/ApplicationProcessFinder.hpp"

#include "OrvantaKit/core/ChildProcess.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace orvanta {
namespace {

// One fake process; its fields become the files ProcTree writes.
struct FakeProcess {
    std::uint32_t pid;
    std::uint32_t parent;
    unsigned long long startTicks;
    std::string comm;
    std::string environment; // entries joined by '\n', written NUL-separated
    std::string unit;        // the last part of its cgroup path
    std::string flatpakName; // non-empty: a Flatpak of this application
    char state = 'S';
};

// Builds a /proc-shaped tree in a temporary directory. Each pid folder gets stat, comm, environ,
// cgroup and a root folder, and the root holds .flatpak-info when flatpakName is set. find runs
// ApplicationProcessFinder over that tree.
class ProcTree {
  public:
    explicit ProcTree(const std::vector<FakeProcess>& processes) {
        for (const FakeProcess& p : processes) {
            const auto folder = dir.path() / std::to_string(p.pid);
            std::filesystem::create_directories(folder / "root");
            // Fields run pid, (comm), state, parent, then 17 filler fields, so startTicks lands in
            // field 22. Field 22 is the start time in the proc(5) layout.
            std::ofstream(folder / "stat")
                << p.pid << " (" << p.comm << ") " << p.state << " " << p.parent
                << " 1 1 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 " << p.startTicks << " 1000 100\n";
            std::ofstream(folder / "comm") << p.comm << "\n";
            // Every process gets HOME, so environ is never empty. Newlines become NULs, as in the
            // real file.
            std::string environment = "HOME=/home/user\n" + p.environment;
            std::replace(environment.begin(), environment.end(), '\n', '\0');
            std::ofstream(folder / "environ", std::ios::binary) << environment;
            // A single cgroup v2 line. Processes with no unit sit in session.scope.
            std::ofstream(folder / "cgroup")
                << "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                << (p.unit.empty() ? "session.scope" : p.unit) << "\n";
            if (!p.flatpakName.empty())
                std::ofstream(folder / "root" / ".flatpak-info")
                    << "[Application]\nname=" << p.flatpakName
                    << "\nruntime=runtime/org.freedesktop.Platform/x86_64/23.08\n\n[Instance]\n"
                       "instance-id=1234\n";
        }
        // A non-numeric entry like the real /proc/self, which the finder has to pass over.
        std::ofstream(dir.path() / "self") << "not a process";
    }
    std::optional<std::uint32_t> find(const std::string& id) const {
        return ApplicationProcessFinder(dir.path()).find(id);
    }

  private:
    testing::TempDirectory dir;
};

// The launcher variables: the desktop file and the PID, 300, that the launcher started.
const std::string firefoxEnvironment =
    "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/firefox-esr.desktop\n"
    "GIO_LAUNCHED_DESKTOP_FILE_PID=300";

TEST(ApplicationProcessFinderTest, FindsTheTopmostProcessByWhatItsLauncherLeft) {
    struct Case {
        const char* name;
        std::vector<FakeProcess> processes;
        std::string applicationID;
        std::optional<std::uint32_t> expected;
    };
    // The cases show how processes are ranked. Launcher environment, systemd unit and Flatpak name
    // identify an application; the program name counts only when none of these does. Among a match
    // and its matching children, the topmost process is returned. Of separate instances, the one
    // with the smaller startTicks wins: pid 1100 at 400 beats pid 1000 at 500. Zombies ('Z') never
    // match. A ".desktop" suffix on the ID is optional.
    const std::vector<Case> cases = {
        {"launcher environment, inherited by the children",
         {{1, 0, 1, "systemd"},
          {200, 1, 50, "gnome-shell"},
          {300, 200, 100, "firefox-esr", firefoxEnvironment},
          {310, 300, 110, "Web Content", firefoxEnvironment},
          {320, 300, 120, "Socket Process", firefoxEnvironment}},
         "firefox-esr.desktop",
         300},
        {"GNOME's systemd scope, with systemd's escape for '-'",
         {{1, 0, 1, "systemd"},
          {400, 1, 70, "chromium", "", "app-gnome-chromium\\x2dbrowser-400.scope"},
          {410, 400, 80, "chromium", "", "app-gnome-chromium\\x2dbrowser-400.scope"}},
         "chromium-browser.desktop",
         400},
        {"a service unit without launcher",
         {{500, 1, 70, "teams", "", "app-teams\\x2dfor\\x2dlinux@0f3a.service"}},
         "teams-for-linux",
         500},
        {"a Flatpak, whose ID is its name",
         {{600, 1, 70, "bwrap", "", "app-flatpak-org.mozilla.firefox-600.scope"},
          {610, 600, 71, "firefox", "", "", "org.mozilla.firefox"}},
         "org.mozilla.firefox.desktop",
         600},
        {"a Flatpak seen only by its info file",
         {{700, 1, 70, "zoom", "", "", "us.zoom.Zoom"}},
         "us.zoom.Zoom",
         700},
        {"the program name only when nothing else names the application",
         {{800, 1, 70, "zoom"}, {810, 800, 71, "zoom"}},
         "zoom.desktop",
         800},
        {"a declared process wins over one merely named alike",
         {{900, 1, 60, "firefox-esr"}, {300, 200, 100, "firefox-esr", firefoxEnvironment}},
         "firefox-esr.desktop",
         300},
        {"of two separate instances the earlier started",
         {{1000, 1, 500, "firefox-esr", firefoxEnvironment},
          {1100, 1, 400, "firefox-esr", firefoxEnvironment}},
         "firefox-esr.desktop",
         1100},
        {"a process that only waits to be reaped is gone",
         {{1200, 1, 70, "zoom", "", "", "", 'Z'}},
         "zoom",
         std::nullopt},
        {"another application's unit and launcher do not match",
         {{1300, 1, 70, "firefox-esr", firefoxEnvironment, "app-gnome-firefox\\x2desr-1300.scope"}},
         "esr.desktop",
         std::nullopt},
        {"an ID the desktop made up for a window without a desktop file",
         {{1400, 1, 70, "simple-shm"}},
         "window:1",
         std::nullopt},
    };
    // Each case gets its own tree, so processes of one case never affect another.
    for (const Case& c : cases) {
        ProcTree tree(c.processes);
        EXPECT_EQ(tree.find(c.applicationID), c.expected) << c.name;
    }
}

TEST(ApplicationProcessFinderTest, UnitNames) {
    struct Case {
        const char* unit;
        const char* id;
        bool belongs;
    };
    // A unit belongs only when it starts with "app-", optionally followed by "gnome-". The ID must
    // come next, with "\x2d" standing for '-'. A '-' or '@' suffix must follow, and the unit must
    // end in .scope or .service. A partial ID, a session scope or a slice does not match.
    const Case cases[] = {
        {"app-gnome-firefox\\x2desr-4242.scope", "firefox-esr", true},
        {"app-firefox\\x2desr-4242.scope", "firefox-esr", true},
        {"app-org.kde.konsole-4b7c1e.scope", "org.kde.konsole", true},
        {"app-gnome-org.gnome.Epiphany@12.service", "org.gnome.Epiphany", true},
        {"app-gnome-firefox\\x2desr-4242.scope", "esr", false},
        {"app-gnome-firefox\\x2desr-4242.scope", "firefox", false},
        {"session-2.scope", "firefox-esr", false},
        {"app-firefox.slice", "firefox", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationProcessFinder::unitBelongsTo(c.unit, c.id), c.belongs)
            << c.unit << " " << c.id;
}

TEST(ApplicationProcessFinderTest, FindsAProgramOnTheRealProcTable) {
    // A program named after nothing else on the machine, as a desktop without launcher
    // data would leave it.
    testing::TempDirectory dir;
    // Appending the test's pid to the name makes it unlikely that any other process on the machine
    // shares it.
    const std::string name = "orvprobe" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", dir / name);
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    ChildProcess::Options options;
    options.executable = (dir / name).string();
    options.arguments = {"30"};
    options.pipeStdin = false;
    options.pipeStdout = false;
    ChildProcess child(options);
    // The finder's default root reads the real process table. The child has no launcher or unit
    // data, so only its program name can match.
    EXPECT_EQ(ApplicationProcessFinder().find(name + ".desktop"), std::uint32_t(child.pid()));
}

} // namespace
} // namespace orvanta
