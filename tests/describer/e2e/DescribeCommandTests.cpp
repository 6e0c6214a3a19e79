// `orvanta describe` end to end: the real program, the real daemon and real Tesseract on
// slides rendered by tests/data/describer/make_slides.py.
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <thread>

namespace orvanta {
namespace {

const std::string program = orvanta::test::binaryDir() + "/Orvanta/orvanta";
// The trailing slash lets each case's arguments be appended directly after the folder.
const std::string slides = orvanta::test::testDataDir() + "/describer/";

struct CommandRun {
    int status = -1;
    std::string output;
};

class DescribeCommandTest : public ::testing::Test {
  protected:
    // Every test starts with settings that choose the built-in engine. Tests that need more call
    // settings again.
    void SetUp() override {
        std::filesystem::create_directories(home / "config/orvanta");
        std::filesystem::create_directories(home / "tmp");
        settings(R"({"orvanta.describer.engine": "builtin"})");
    }

    // std::ofstream truncates, so each call replaces the whole settings file.
    void settings(const std::string& json) {
        std::ofstream(home / "config/orvanta/settings.json") << json;
    }

    // The caller's environment prefix comes first, so it can start with env and its options. The
    // NAME=VALUE pairs that follow are then either shell assignments or env arguments. The config,
    // data, state and temp folders all point inside home. Arguments go in unquoted, so the shell
    // splits them and honours the quotes in question cases. stderr is merged into the captured
    // output. TSan's exitcode=0 keeps its reports from changing the exit status.
    CommandRun run(const std::string& arguments, const std::string& environment = "") {
        std::string command = environment + " XDG_CONFIG_HOME='" + (home / "config").string() +
                              "' XDG_DATA_HOME='" + (home / "data").string() +
                              "' XDG_STATE_HOME='" + (home / "state").string() + "' TMPDIR='" +
                              (home / "tmp").string() +
                              // Tesseract's OpenMP threads (uninstrumented libgomp) give
                              // ThreadSanitizer false reports; keep them out of the output.
                              "' TSAN_OPTIONS='exitcode=0 log_path=" + (home / "tsan").string() +
                              "' '" + program + "' describe " + arguments + " 2>&1";
        CommandRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::array<char, 4096> buffer;
        while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
            result.output.append(buffer.data(), count);
        int status = ::pclose(pipe);
        // An exit caused by a signal is recorded as -1, never as an exit code.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // The daemon ends with its parent; none may stay behind, and no PNG either.
    void TearDown() override {
        // The daemon is recognised by its HF_HOME, which lies under this test's XDG_DATA_HOME. The
        // trailing NUL makes the whole value match, not a prefix. A /proc entry whose environ
        // can't be read gives an empty string and never matches.
        std::string marker = "HF_HOME=" + (home / "data/orvanta/models").string();
        auto daemonsLeft = [&] {
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                std::ifstream environ(entry.path() / "environ");
                std::string all((std::istreambuf_iterator<char>(environ)), {});
                if (all.find(marker + '\0') != std::string::npos)
                    return true;
            }
            return false;
        };
        // Waits for leftover daemons to end, then checks once more so a timeout fails the test.
        testing::waitUntil([&] { return !daemonsLeft(); }, 10, 0.1);
        EXPECT_FALSE(daemonsLeft());
        EXPECT_TRUE(std::filesystem::is_empty(home / "tmp"));
    }

    testing::TempDirectory home;
};

// Each part is searched for from the end of the previous match, so the parts must appear in order
// without overlapping. A failed ASSERT returns from this helper only, leaving the later parts
// unchecked.
void expectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::size_t from = 0;
    for (const auto& part : parts) {
        std::size_t found = text.find(part, from);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' in order in: " << text;
        from = found + part.size();
    }
}

struct DescribeCase {
    std::string arguments;
    std::vector<std::string> expected;
};

const std::vector<std::string> bulletPoints = {
    "Quarterly Results",           "four points",
    "Revenue grew 12 percent",     "Costs fell by 3 percent",
    "We opened an office in Lyon", "Next review in March"};
const std::vector<std::string> darkPoints = {"Project Timeline", "three points",
                                             "Design finished in May", "Testing starts in June",
                                             "Launch planned for August"};

class DescribeSlideTest : public DescribeCommandTest,
                          public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(DescribeSlideTest, ReadsTitleThenPointsInOrder) {
    CommandRun result = run(slides + GetParam().arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    expectInOrder(result.output, GetParam().expected);
    // The program ends the daemon before it exits, so the daemon never finds it gone.
    EXPECT_EQ(result.output.find("the program that started the daemon is gone"), std::string::npos)
        << result.output;
}

// Test names may hold only letters, digits and underscores, so every other character of the first
// 40 becomes '_'. The index prefix keeps names unique when two cases share those 40 characters.
INSTANTIATE_TEST_SUITE_P(
    Slides, DescribeSlideTest,
    ::testing::Values(
        DescribeCase{"slide_bullets.png --verbosity brief",
                     {"A slide titled \"Quarterly Results\" with four points, starting with: "
                      "Revenue grew 12 percent."}},
        DescribeCase{"slide_bullets.png", bulletPoints},
        DescribeCase{"slide_bullets.png --verbosity detailed", bulletPoints},
        DescribeCase{"slide_bullets.png --no-ocr --verbosity standard", bulletPoints},
        DescribeCase{"slide_dark.png --verbosity brief", {"Project Timeline", "three points"}},
        DescribeCase{"slide_dark.png --verbosity standard", darkPoints},
        DescribeCase{"slide_dark.png --verbosity detailed",
                     {"Launch planned for August", "dark slide"}},
        DescribeCase{"slide_chart.png --verbosity brief",
                     {"Sales by Region", "chart or picture", "North, South, East and West"}},
        DescribeCase{"slide_chart.png --verbosity standard",
                     {"Sales by Region", "large picture or chart", "North, South, East and West"}},
        DescribeCase{"slide_chart.png --verbosity detailed",
                     {"Sales by Region", "North", "light slide"}},
        DescribeCase{"slide_bullets.png --question 'Where did we open an office?'",
                     {"The slide says: We opened an office in Lyon."}},
        DescribeCase{"slide_bullets.png --question 'What is the weather today?'",
                     {"The text on the slide does not answer that."}}),
    [](const ::testing::TestParamInfo<DescribeCase>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (char c : info.param.arguments.substr(0, 40))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(DescribeCommandTest, FailuresPrintTheUserFacingMessageAndExitOne) {
    // A path that does not exist ends with status 1 and the "cannot read" message.
    CommandRun missing = run(slides + "no_such_slide.png");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;

    // 66 bytes claiming a million pixels on each side: refused in words, no abort.
    std::ofstream(home / "huge.png", std::ios::binary)
        << std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                       "\x00\x0f\x42\x40\x00\x0f\x42\x40\x08\x06\x00\x00\x00\x5c\x6d\x38"
                       "\x7d\x00\x00\x00\x09\x49\x44\x41\x54\x78\x9c\x63\x00\x00\x00\x01"
                       "\x00\x01\x5e\xff\x7d\xf9\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
                       "\x60\x82",
                       66);
    CommandRun huge = run((home / "huge.png").string());
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.output.find("larger than Orvanta reads"), std::string::npos) << huge.output;

    // A "daemon" that ends at once: the ping finds the end of its output, twice.
    settings(
        R"({"orvanta.describer.engine": "builtin", "orvanta.daemon.scriptPath": "/dev/null"})");
    // The exact daemon message must appear, including its newline.
    CommandRun broken = run(slides + "slide_bullets.png");
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("describer daemon closed stdout unexpectedly\n"),
              std::string::npos)
        << broken.output;
}

// The program starts again with Tesseract limited to one thread unless the user set a
// limit; the daemon it starts inherits its environment and reports what it was.
TEST_F(DescribeCommandTest, TesseractGetsOneThreadUnlessTheUserSetALimit) {
    // The probe stands in for the daemon script. It writes the OMP_THREAD_LIMIT it inherited, or
    // "unset", to the path in ORVANTA_PROBE.
    std::ofstream(home / "probe.py")
        << "import os\n"
           "with open(os.environ['ORVANTA_PROBE'], 'w') as out:\n"
           "    out.write(os.environ.get('OMP_THREAD_LIMIT', 'unset'))\n";
    settings(R"({"orvanta.describer.engine": "builtin", "orvanta.daemon.scriptPath": ")" +
             (home / "probe.py").string() + "\"}");
    const std::string probe = (home / "probe").string();
    for (const auto& [environment, expected] :
         {std::pair<std::string, std::string>{"env -u OMP_THREAD_LIMIT", "1"},
          {"env OMP_THREAD_LIMIT=3", "3"}}) {
        // Removing the probe file before each run keeps the file from the first iteration from
        // passing the second.
        std::filesystem::remove(probe);
        // Only the reported limit is checked; the command's status and output are ignored. env -u
        // removes any limit from the environment, so 1 must come from the program itself, while 3
        // must pass through unchanged.
        run(slides + "slide_bullets.png", environment + " ORVANTA_PROBE='" + probe + "'");
        std::ifstream reported(probe);
        std::string limit((std::istreambuf_iterator<char>(reported)), {});
        EXPECT_EQ(limit, expected) << environment;
    }
}

} // namespace
} // namespace orvanta
