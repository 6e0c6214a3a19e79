#include "OrvantaKit/core/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace orvanta {
namespace {

std::string readAll(int fd) {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, std::size_t(n));
    return out;
}

TEST(ChildProcess, PipesAndEnvironment) {
    ChildProcess child({"/bin/sh",
                        {"-c", "read line; echo \"$line $ORVANTA_TEST_VALUE\"; echo oops >&2"},
                        {{"ORVANTA_TEST_VALUE", "from-env"}},
                        true,
                        true,
                        true});
    ASSERT_TRUE(child.writeToStdin("hello\n"));
    child.closeStdin();
    EXPECT_EQ(readAll(child.stdoutFd()), "hello from-env\n");
    EXPECT_EQ(readAll(child.stderrFd()), "oops\n");
    EXPECT_EQ(ChildProcess::exitCode(child.wait()), 0);
}

TEST(ChildProcess, MissingExecutableThrowsWithTheSystemText) {
    try {
        ChildProcess child({"/nonexistent/python3", {}, {}, true, true, false});
        FAIL() << "spawn should fail";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(ChildProcess, ExitCodesAndSignals) {
    ChildProcess exits({"/bin/sh", {"-c", "exit 3"}, {}, false, false, false});
    EXPECT_EQ(ChildProcess::exitCode(exits.wait()), 3);
    ChildProcess sleeps({"/bin/sleep", {"30"}, {}, false, false, false});
    sleeps.signal(SIGKILL);
    EXPECT_EQ(ChildProcess::exitCode(sleeps.wait()), 128 + SIGKILL);
}

TEST(ChildProcess, WritingToAChildThatExitedFailsInsteadOfKillingUs) {
    ChildProcess child({"/bin/true", {}, {}, true, false, false});
    child.wait();
    std::string big(1 << 20, 'x');
    EXPECT_FALSE(child.writeToStdin(big));
}

TEST(ChildProcess, DestructorTerminatesARunningChild) {
    pid_t pid;
    {
        ChildProcess child({"/bin/sleep", {"30"}, {}, true, true, false});
        pid = child.pid();
    }
    // The background reaper collects it soon after SIGTERM.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(::kill(pid, 0), 0);
}

} // namespace
} // namespace orvanta
