/*
 * Unit tests for the describer's helper pieces: the OCR text budget, cropping an image to a
 * content rectangle, the temporary PNG that holds a picture for the daemon, start-up removal of
 * stale picture files, and resolving the Python and daemon-script paths. Each test builds its own
 * inputs (in-memory settings, a temporary folder, a set that stands for the file system), so no
 * state is shared between tests. The PNG tests pass testing::writeStandInPng as the encoder to
 * both TemporaryPngFile and DaemonDescriber. Path resolution is checked through
 * DaemonDescriberConfig::make, which asks a DaemonPathResolver only for the paths the caller left
 * out.
 */
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/DaemonPathResolver.hpp"
#include "OrvantaKit/describer/DaemonProtocolError.hpp"
#include "OrvantaKit/describer/TemporaryPngFile.hpp"
#include "OrvantaKit/ocr/OCRLineBudget.hpp"
#include "tests/support/StandInPng.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta {
namespace {

// The table pins both limits. Fifty ten-letter lines keep only the first 40. A 3000-letter first
// line is cut to 2500 and the rest dropped. Each line after the first also costs one separator:
// 2494 + 1 + 5 is exactly 2500, so "12345" fits and the "x" after it does not. A later line that
// overflows is dropped whole rather than cut short.
TEST(OCRLineBudgetTest, CutsToFortyLinesAndTwentyFiveHundredScalars) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    std::vector<std::string> fifty(50, std::string(10, 'a'));
    std::string long3000(3000, 'b');
    std::string fits(2500 - 1 - 5, 'c'); // 2494 + 1 + 5 = 2500
    Case cases[] = {
        {{}, {}},
        {fifty, std::vector<std::string>(40, std::string(10, 'a'))},
        {{long3000, "next"}, {std::string(2500, 'b')}},
        {{fits, "12345", "x"}, {fits, "12345"}},
        {{fits, "123456", "x"}, {fits}}, // 2501 stops the cut; later short lines are not tried
    };
    for (const auto& c : cases)
        EXPECT_EQ(OCRLineBudget::truncate(c.input), c.expected);
    // Scalars, not bytes: 2500 two-byte letters are within the budget.
    std::string accented;
    // 2501 copies of a two-byte scalar make 5002 bytes. The kept 5000 bytes show that the cut
    // stops at 2500 scalars and does not split one.
    for (int i = 0; i < 2501; ++i)
        accented += "\u00e9";
    auto kept = OCRLineBudget::truncate({accented});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].size(), 5000u);
}

// The rectangle is widened outward to whole pixels. x runs 10.4 to 110.6, which becomes 10 to 111,
// width 101. y runs 20.6 to 70.7, which becomes 20 to 71, height 51.
TEST(ContentCropTest, WidenedToWholePixelsIntersectedAndSkippedWhenWhole) {
    Image image = Image::filled(200, 100, 0, 0, 0);
    auto crop = DaemonDescriber::croppedToContent(image, Rect{10.4, 20.6, 100.2, 50.1});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width(), 101);
    EXPECT_EQ(crop->height(), 51);
    // A rectangle past the right edge is intersected with the image: columns 150 to 250 meet 0 to
    // 200 in 50 columns.
    EXPECT_EQ(DaemonDescriber::croppedToContent(image, Rect{150, 50, 100, 100})->width(), 50);
    // No crop comes back in five cases: no rectangle, the exact image bounds, a rectangle that
    // covers the image after clipping (-5 to 295), one wholly outside, and one of zero size.
    for (auto rect :
         {std::optional<Rect>{}, std::optional<Rect>{Rect{0, 0, 200, 100}},
          std::optional<Rect>{Rect{-5, -5, 300, 300}}, std::optional<Rect>{Rect{300, 300, 10, 10}},
          std::optional<Rect>{Rect{10, 10, 0, 0}}})
        EXPECT_FALSE(DaemonDescriber::croppedToContent(image, rect));
}

// The file name must be the prefix, then an uppercase version-4 UUID (the version digit is 4 and
// the variant digit is 8, 9, A or B), then ".png". The file exists only while the object lives.
TEST(TemporaryPngFileTest, PrivateUniqueNameRemovedAfterwards) {
    testing::TempDirectory folder;
    std::filesystem::path path;
    {
        TemporaryPngFile file(folder.path(), "orvanta-describe-", Image::filled(4, 4, 1, 0, 0),
                              testing::writeStandInPng);
        path = file.path();
        EXPECT_TRUE(std::regex_match(
            path.filename().string(),
            std::regex("orvanta-describe-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                       "[0-9A-F]{12}\\.png")))
            << path;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The permission bits masked to 0777 must be exactly 0600, so nobody but the owner has any
        // access while the picture exists.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // A folder that does not exist makes the write fail. The failure must surface as a
    // DaemonProtocolError with the encode-failure description, not as any other exception.
    try {
        TemporaryPngFile file(folder / "missing", "x-", Image::filled(4, 4, 1, 0, 0),
                              testing::writeStandInPng);
        ADD_FAILURE();
    } catch (const DaemonProtocolError& error) {
        EXPECT_EQ(error.description(), "failed to encode PNG for describe request");
    }
}

// The picture is of a private meeting: however the process ends while it exists (short
// of SIGKILL), nothing is left in the temporary folder.
TEST(TemporaryPngFileTest, NothingIsLeftWhenTheProcessEndsWhileThePictureExists) {
    struct Ending {
        const char* what;
        void (*end)();
    };
    const Ending endings[] = {
        {"exit", [] { std::exit(3); }},       {"quick_exit", [] { std::quick_exit(3); }},
        {"hang-up", [] { ::raise(SIGHUP); }}, {"terminate", [] { ::raise(SIGTERM); }},
        {"quit", [] { ::raise(SIGQUIT); }},   {"abort", [] { std::abort(); }},
    };
    // Each ending runs in its own forked child, which creates the file and then ends that way. The
    // parent accepts only death by a signal or exit status 3, and then requires an empty folder.
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        testing::TempDirectory folder;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Never destroyed: the process ends with the picture still there.
            new TemporaryPngFile(folder.path(), "orvanta-describe-", Image::filled(4, 4, 1, 0, 0),
                                 testing::writeStandInPng);
            ending.end();
            // _Exit(0) runs no exit hooks and gives status 0, which the parent rejects. An ending
            // that returns instead of ending the process therefore fails the test.
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 3) << status;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// Constructing a DaemonDescriber removes leftovers from its temporary folder. Only files whose
// whole name is a known prefix, a UUID and ".png", and that are older than a day, are removed. A
// matching 23-hour-old file, a non-UUID name, another prefix and an extra suffix all stay.
TEST(TemporaryPngFileTest, LeftoversOfKilledRunsOlderThanADayAreRemovedAtStart) {
    namespace fs = std::filesystem;
    testing::TempDirectory folder;
    const std::string uuid = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
    auto make = [&](const std::string& name, int ageHours) {
        fs::path path = folder / name;
        std::ofstream(path) << "png";
        // The modification time is backdated so that the age rule can be tested without waiting.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(ageHours));
        return path;
    };
    fs::path oldDescribe = make("orvanta-describe-" + uuid + ".png", 25);
    fs::path oldAsk = make("orvanta-ask-" + uuid + ".png", 48);
    const std::vector<fs::path> kept = {
        make("orvanta-describe-1A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.png", 23), // in use maybe
        make("orvanta-describe-notauuid.png", 48),
        make("notes-" + uuid + ".png", 48),
        make("orvanta-ask-" + uuid + ".png.keep", 48),
    };
    // A link with our name is not followed, and the file it points to stays.
    fs::path target = make("target.png", 48);
    fs::create_symlink(target, folder / ("orvanta-ask-2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.png"));

    DaemonDescriber::Environment environment;
    environment.temporaryDirectory = folder.path();
    // The removal is checked right after construction, with no describe request made. The
    // nonexistent script is therefore never run.
    DaemonDescriber describer(DaemonDescriberConfig{"/usr/bin/python3", "/nonexistent.py", ""},
                              nullptr, testing::writeStandInPng, environment);

    EXPECT_FALSE(fs::exists(oldDescribe));
    EXPECT_FALSE(fs::exists(oldAsk));
    for (const fs::path& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(folder / ("orvanta-ask-2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.png")));
}

// The resolver's existence check is a lookup in `existing` and its log goes to `log`. Tests decide
// which candidate paths exist without touching the disk, and then read back what was logged.
class PathResolverTest : public ::testing::Test {
  protected:
    DaemonPathResolver resolver(std::optional<std::filesystem::path> bundle,
                                std::string developerPython = "/dev/python",
                                std::string developerScript = "/dev/daemon.py") {
        return DaemonPathResolver(
            settings, bundle, developerPython, developerScript,
            [this](const std::string& path) { return existing.count(path) > 0; },
            [this](const std::string& line) { log.push_back(line); });
    }

    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::set<std::string> existing;
    std::vector<std::string> log;
};

// For each path, an existing settings override comes first, then the path inside the bundle, then
// the developer fallback, and each choice is logged with its source. Python comes from the
// override. The script has no override and no listed bundle copy, so it falls through to the
// developer path.
TEST_F(PathResolverTest, OverrideThenBundleThenDeveloperFallback) {
    existing = {"/my/python", "/opt/orvanta/python-runtime/bin/python3", "/dev/python",
                "/dev/daemon.py"};
    settings->setString("orvanta.daemon.pythonPath", "/my/python");
    auto config = DaemonDescriberConfig::make({.modelCachePath = "/cache"},
                                              resolver(std::filesystem::path("/opt/orvanta")));
    EXPECT_EQ(config, (DaemonDescriberConfig{"/my/python", "/dev/daemon.py", "/cache"}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Daemon Python runtime resolved from UserDefaults override: /my/python",
                       "Daemon daemon script resolved from developer fallback: /dev/daemon.py"}));

    log.clear();
    // An empty override and one naming a missing file are both skipped. Resolution falls to the
    // bundle folder joined with the relative path.
    for (std::string override : {"", "/missing/python"}) {
        settings->setString("orvanta.daemon.pythonPath", override);
        auto found = resolver(std::filesystem::path("/opt/orvanta"))
                         .resolve("orvanta.daemon.pythonPath", "python-runtime/bin/python3",
                                  "/dev/python", "Python runtime");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->source, DaemonPathResolver::Source::appBundle);
        EXPECT_EQ(found->path, "/opt/orvanta/python-runtime/bin/python3");
    }
}

// With no bundle and nothing existing, both paths come back empty with one "could not be resolved"
// line each. The model cache still gets its default.
TEST_F(PathResolverTest, NothingFoundGivesEmptyPathsAndTwoLogLines) {
    auto config = DaemonDescriberConfig::make({}, resolver(std::nullopt));
    EXPECT_EQ(config.pythonPath, "");
    EXPECT_EQ(config.daemonScriptPath, "");
    EXPECT_EQ(config.modelCachePath, DaemonDescriberConfig::defaultModelCachePath().string());
    EXPECT_EQ(log, (std::vector<std::string>{"Daemon Python runtime could not be resolved",
                                             "Daemon daemon script could not be resolved"}));
}

// Paths the caller supplies are kept exactly as given, even an empty one. The empty log shows that
// neither was resolved.
TEST_F(PathResolverTest, GivenPathsAreKeptEvenWhenEmpty) {
    existing = {"/dev/python", "/dev/daemon.py"};
    auto config = DaemonDescriberConfig::make(
        {.pythonPath = "", .daemonScriptPath = "/given.py", .modelCachePath = "/c"},
        resolver(std::nullopt));
    EXPECT_EQ(config, (DaemonDescriberConfig{"", "/given.py", "/c"}));
    EXPECT_TRUE(log.empty());
}

// The developer fallback must name the daemon script in the source tree, and that file must exist.
TEST(DaemonPathResolverDefaultsTest, DeveloperFallbackIsTheRepositoryDaemon) {
    EXPECT_EQ(DaemonPathResolver::defaultDeveloperDaemonScriptPath(),
              orvanta::test::sourceDir() + "/daemon/orvanta_daemon.py");
    EXPECT_TRUE(std::filesystem::exists(DaemonPathResolver::defaultDeveloperDaemonScriptPath()));
}

} // namespace
} // namespace orvanta
