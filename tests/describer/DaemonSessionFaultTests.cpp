// The session against small misbehaving daemons (tests/data/describer/fake_daemon.py).
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/DaemonProtocolError.hpp"
#include "tests/support/StandInPng.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace orvanta {
namespace {

using testing::waitUntil;

// The fake daemon's behaviour is chosen by the mode file written into the home directory passed to
// it in the config.
const std::string fakeScript = orvanta::test::testDataDir() + "/describer/fake_daemon.py";

class NoText : public OCRTextRecognizing {
  public:
    // Always one line, so OCR grounding always has text to send.
    std::vector<std::string> recognizeTextLines(const Image&) override { return {"Title"}; }
};

// A missing file yields an empty list, because the stream fails and the loop never runs. pids()
// relies on this after the file is removed.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gone means reaped too: a zombie still answers kill(pid, 0).
bool processGone(pid_t pid) {
    // Any other error, such as EPERM, counts as still present.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Reads /proc/<pid>/stat, where the state letter follows the last ')' and a space. The command
// name in parentheses may itself contain ')', hence rfind. An unreadable file counts as gone, and
// state Z, exited but not yet reaped, counts as exited.
bool processExitedOrGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    auto close = all.rfind(')');
    return !stat || close == std::string::npos || all.substr(close + 2, 1) == "Z";
}

class FakeDaemonTest : public ::testing::Test {
  protected:
    // Can be rewritten while a describer exists; the next child launched reads the new mode.
    void useMode(const std::string& mode) { std::ofstream(home / "mode") << mode << "\n"; }

    // A short describe deadline for the child that never answers; a long one where the
    // reply itself takes time (100 MB through a pipe on a busy machine).
    std::unique_ptr<DaemonDescriber> makeDescriber(std::string python = "/usr/bin/python3",
                                                   double describeSeconds = 30,
                                                   double quitSeconds = 5) {
        DaemonDescriberConfig config{python, fakeScript, home.path().string()};
        DaemonDescriber::Environment environment;
        environment.timeouts.pingSeconds = 10;
        environment.timeouts.describeSeconds = describeSeconds;
        environment.timeouts.askSeconds = describeSeconds;
        environment.timeouts.quitSeconds = quitSeconds;
        environment.temporaryDirectory = temporary.path();
        environment.standardError = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            errors.push_back(line);
        };
        // Debug lines are dropped here; this file checks only errors, children and files.
        environment.debugLog = [](const std::string&) {};
        return std::make_unique<DaemonDescriber>(config, std::make_shared<NoText>(),
                                                 testing::writeStandInPng, environment);
    }

    // Success returns "<described>", so a case compares success and failure as one string. Every
    // failure must be of kind describerUnavailable.
    std::string describeFailure(DaemonDescriber& describer) {
        try {
            describer.describe(frame, VerbosityLevel::standard, OCRGrounding::on);
        } catch (const OrvantaError& error) {
            EXPECT_EQ(error.kind(), OrvantaError::Kind::describerUnavailable);
            return error.message();
        }
        return "<described>";
    }

    // One decimal pid per line, appended by each child the fake daemon starts as. std::stoi throws
    // on a malformed line.
    std::vector<pid_t> pids() {
        std::vector<pid_t> result;
        for (const auto& line : fileLines(home / "pids"))
            result.push_back(pid_t(std::stoi(line)));
        return result;
    }

    // Every child started is gone and reaped, and no temporary PNG is left.
    void expectCleanAfter(std::unique_ptr<DaemonDescriber> describer, std::size_t maximumChildren) {
        // Children are expected to be gone only after the describer itself is destroyed, so it is
        // reset before the checks.
        describer.reset();
        auto started = pids();
        EXPECT_LE(started.size(), maximumChildren);
        for (pid_t pid : started)
            EXPECT_TRUE(waitUntil([pid] { return processGone(pid); })) << "child " << pid;
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    }

    testing::TempDirectory home;
    testing::TempDirectory temporary;
    CapturedFrame frame{Image::filled(64, 48, 1, 1, 1), 0};
    std::mutex mutex;
    std::vector<std::string> errors;
};

// A failure that points at a broken child (a crash, a wrong ping, an oversized line) is retried
// once on a new child, giving two pids. A failure the daemon reports itself is not retried and
// leaves one.
TEST_F(FakeDaemonTest, FailuresThatPointAtABrokenChildAreRetriedOnceOnAFreshOne) {
    struct Case {
        std::string mode;
        std::string expected;
        std::size_t children;
        double describeSeconds = 30;
    } cases[] = {
        {"crash_on_describe", "describer daemon closed stdout unexpectedly", 2},
        {"ping_ok_only", "invalid daemon response: ping reply was not pong", 2},
        {"huge_line", "invalid daemon response: reply line longer than 16 MiB", 2},
        {"daemon_failure", "model exploded", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Removing the pids file makes each case count only its own children.
        std::filesystem::remove(home / "pids");
        useMode(c.mode);
        auto describer = makeDescriber("/usr/bin/python3", c.describeSeconds);
        EXPECT_EQ(describeFailure(*describer), c.expected);
        EXPECT_EQ(pids().size(), c.children);
        expectCleanAfter(std::move(describer), c.children);
    }
}

// A command that ran out of time is never sent again (the picture may already be on its
// way to a slow server): the child is ended, and the next command starts a fresh one.
// The deadline covers writing the request too: a stopped daemon that reads nothing does
// not hold the caller in a full pipe.
TEST_F(FakeDaemonTest, ATimedOutCommandIsNotSentAgainAndItsChildIsEnded) {
    useMode("silent");
    auto describer = makeDescriber("/usr/bin/python3", 1.5);
    // The 1.5 s deadline is shown as 1s. Only one child was started, because a timed-out command
    // is not retried.
    EXPECT_EQ(describeFailure(*describer), "describer daemon timed out after 1s");
    ASSERT_EQ(pids().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return processExitedOrGone(pids()[0]); }));

    useMode("normal");
    EXPECT_EQ(describeFailure(*describer), "<described>");
    ASSERT_EQ(pids().size(), 2u);
    ::kill(pids()[1], SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    try {
        describer->answer(frame, {std::string(1 << 20, 'x'), "prompt"});
        ADD_FAILURE() << "a stopped daemon answered";
    } catch (const OrvantaError& error) {
        EXPECT_EQ(error.message(), "describer daemon timed out after 1s");
    }
    // Far above the 1.5 s deadline, but low enough to catch a caller left blocked on the full
    // pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // No third child: the timed-out ask is not resent.
    EXPECT_EQ(pids().size(), 2u);
    expectCleanAfter(std::move(describer), 2);
}

// A daemon started ahead of the first description is the one that describes; a start
// that failed counts as that description's first attempt: the same retry on a fresh
// child and the same error as without the early start.
TEST_F(FakeDaemonTest, AnEarlyStartIsUsedAndItsFailureIsTheFirstAttempt) {
    struct Case {
        std::string mode;
        std::string python;
        std::string expected;
        std::size_t children;
    } cases[] = {
        {"normal", "/usr/bin/python3", "<described>", 1},
        {"ping_ok_only", "/usr/bin/python3", "invalid daemon response: ping reply was not pong", 2},
        {"crash_on_describe", "/usr/bin/python3", "describer daemon closed stdout unexpectedly", 2},
        {"normal", "",
         "Orvanta's Python runtime could not be found. Set orvanta.daemon.pythonPath or "
         "install the bundled runtime.",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.python);
        std::filesystem::remove(home / "pids");
        std::filesystem::remove(home / "requests");
        useMode(c.mode);
        auto describer = makeDescriber(c.python);
        describer->startDaemon();
        ASSERT_TRUE(
            waitUntil([&] { return pids().size() == std::min<std::size_t>(c.children, 1); }));
        EXPECT_EQ(describeFailure(*describer), c.expected);
        EXPECT_EQ(pids().size(), c.children);
        if (c.mode == "normal" && c.children == 1) {
            std::vector<std::string> commands;
            for (const auto& line : fileLines(home / "requests"))
                commands.push_back(nlohmann::json::parse(line)["cmd"]);
            // The early child was pinged once at start and then used directly for the description,
            // with no second launch or ping.
            EXPECT_EQ(commands, (std::vector<std::string>{"ping", "describe"}));
        }
        expectCleanAfter(std::move(describer), c.children);
    }
}

// A program about to exit ends its daemon first: the daemon is told to quit and is gone
// (reaped) once endDaemon's future is ready; one that ignores "quit" is terminated after the
// deadline. Left to a background task, the program could exit first and the daemon would
// report on standard error that its parent vanished.
TEST_F(FakeDaemonTest, AnEndedDaemonIsGoneWhenTheEndIsReady) {
    // For the ignore_quit mode the quit deadline is kept at 1 s; the measured wait must be at
    // least that long.
    const double quitSeconds = 1.0;
    for (const std::string mode : {"normal", "ignore_quit"}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(home / "pids");
        std::filesystem::remove(home / "requests");
        useMode(mode);
        auto describer = makeDescriber("/usr/bin/python3", 30, quitSeconds);
        ASSERT_EQ(describeFailure(*describer), "<described>");
        auto started = std::chrono::steady_clock::now();
        describer->endDaemon().wait();
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(pids().size(), 1u);
        pid_t child = pids()[0];
        // In both modes the last request is quit, so termination in ignore_quit happens only after
        // quit was sent.
        EXPECT_EQ(nlohmann::json::parse(fileLines(home / "requests").back())["cmd"], "quit");
        if (mode == "normal") {
            EXPECT_TRUE(processGone(child));
        } else {
            EXPECT_GE(waited.count(), quitSeconds);
            EXPECT_TRUE(waitUntil([child] { return processGone(child); }));
        }
        expectCleanAfter(std::move(describer), 1);
    }
}

// The JSON reader's own "parse error" text is kept after the prefix. The garbage reply counts as a
// broken child, so one retry makes two children.
TEST_F(FakeDaemonTest, GarbageIsAnInvalidResponseWithTheReadersText) {
    useMode("garbage");
    auto describer = makeDescriber();
    std::string message = describeFailure(*describer);
    EXPECT_EQ(message.rfind("invalid daemon response: ", 0), 0u) << message;
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
    expectCleanAfter(std::move(describer), 2);
}

// The reply arrives in two writes and is read up to the line feed as a single reply. Its elapsed
// time and the 64-pixel width both reach the diagnostics.
TEST_F(FakeDaemonTest, AReplyInTwoWritesIsOneReply) {
    useMode("split_reply");
    auto describer = makeDescriber();
    auto scene = describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off);
    EXPECT_EQ(scene.text, "A slide titled Quarterly Results with four points.");
    ASSERT_TRUE(scene.diagnostics);
    EXPECT_EQ(scene.diagnostics->daemonElapsedMs, 12);
    EXPECT_EQ(scene.diagnostics->imageWidth, 64);
    expectCleanAfter(std::move(describer), 1);
}

TEST_F(FakeDaemonTest, ALastReplyWithoutLineFeedIsReadThenTheNextReadFindsTheEnd) {
    useMode("no_final_newline");
    auto describer = makeDescriber();
    EXPECT_EQ(describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off).modelUsed,
              "fake");
    // The same child has closed its output: the next command finds the end, relaunches.
    EXPECT_EQ(describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off).modelUsed,
              "fake");
    EXPECT_EQ(pids().size(), 2u);
    expectCleanAfter(std::move(describer), 2);
}

// The second command finds the first child exited while idle, so a new one is launched and pinged
// before describe is sent.
TEST_F(FakeDaemonTest, AChildThatExitsWhileIdleIsReplacedAndPingedBeforeTheNextCommand) {
    useMode("exit_when_idle");
    auto describer = makeDescriber();
    describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off);
    pid_t first = pids().at(0);
    ASSERT_TRUE(waitUntil([first] { return processExitedOrGone(first); }));
    describer->describe(frame, VerbosityLevel::brief, OCRGrounding::off);
    std::vector<std::string> commands;
    for (const auto& line : fileLines(home / "requests"))
        commands.push_back(nlohmann::json::parse(line)["cmd"]);
    EXPECT_EQ(commands, (std::vector<std::string>{"ping", "describe", "ping", "describe"}));
    expectCleanAfter(std::move(describer), 2);
}

TEST_F(FakeDaemonTest, AnEmptyInterpreterPathLaunchesNothing) {
    useMode("normal");
    // An empty interpreter path is refused before any launch, with the resolution message rather
    // than "python executable not found".
    auto describer = makeDescriber("");
    EXPECT_EQ(describeFailure(*describer),
              "Orvanta's Python runtime could not be found. Set orvanta.daemon.pythonPath or "
              "install the bundled runtime.");
    expectCleanAfter(std::move(describer), 0);
    EXPECT_TRUE(pids().empty());
}

TEST_F(FakeDaemonTest, MissingInterpreterAndScriptAreNamed) {
    // Uses DaemonSession directly, without a describer. Both the preload and ask paths check the
    // paths before launching.
    DaemonSession noPython({"/nonexistent/python3", fakeScript, home.path().string()});
    EXPECT_THROW(
        {
            try {
                noPython.runPreload();
            } catch (const DaemonProtocolError& error) {
                EXPECT_EQ(error.description(), "python executable not found: /nonexistent/python3");
                throw;
            }
        },
        DaemonProtocolError);
    DaemonSession noScript({"/usr/bin/python3", "/nonexistent/d.py", home.path().string()});
    try {
        noScript.answer(DaemonRequest::command("ask"));
        ADD_FAILURE() << "answered";
    } catch (const OrvantaError& error) {
        // The missing script reached through answer is caught as an OrvantaError carrying the same
        // wording.
        EXPECT_EQ(error.message(), "daemon script not found: /nonexistent/d.py");
    }
}

// After warmStart, four threads alternate between describe (even i, returning modelUsed "fake")
// and answer (odd i, returning "Answer"). Each gets its own reply, and only one child exists
// throughout.
TEST_F(FakeDaemonTest, OverlappingCallersShareOneChildAndEachGetTheirReply) {
    useMode("normal");
    auto describer = makeDescriber();
    describer->warmStart();
    std::vector<std::thread> callers;
    std::vector<std::string> answers(4);
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] {
            answers[i] =
                i % 2
                    ? describer->answer(frame, {"What?", "prompt"}).text
                    : describer->describe(frame, VerbosityLevel::brief, OCRGrounding::on).modelUsed;
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(answers, (std::vector<std::string>{"fake", "Answer", "fake", "Answer"}));
    EXPECT_EQ(pids().size(), 1u);
    expectCleanAfter(std::move(describer), 1);
}

TEST_F(FakeDaemonTest, AfterShutdownNoCommandStartsAChild) {
    useMode("normal");
    DaemonSession session({"/usr/bin/python3", fakeScript, home.path().string()});
    session.runPreload();
    // After shutdown the session refuses to launch again, so the pid count stays at the one child
    // from the first preload.
    session.shutdown();
    try {
        session.runPreload();
        ADD_FAILURE() << "preloaded after shutdown";
    } catch (const DaemonProtocolError& error) {
        EXPECT_EQ(error.description(), "describer daemon is not running");
    }
    EXPECT_EQ(pids().size(), 1u);
}

} // namespace
} // namespace orvanta
