#include "OrvantaKit/core/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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
    ChildProcess child(
        {.executable = "/bin/sh",
         .arguments = {"-c", "read line; echo \"$line $ORVANTA_TEST_VALUE\"; echo oops >&2"},
         .extraEnvironment = {{"ORVANTA_TEST_VALUE", "from-env"}},
         .pipeStdin = true,
         .pipeStdout = true,
         .pipeStderr = true});
    ASSERT_TRUE(child.writeToStdin("hello\n"));
    child.closeStdin();
    EXPECT_EQ(readAll(child.stdoutFd()), "hello from-env\n");
    EXPECT_EQ(readAll(child.stderrFd()), "oops\n");
    EXPECT_EQ(ChildProcess::exitCode(child.wait()), 0);
}

// A descriptor a library opened without close-on-exec (a sound server's memfd, a
// socket) is not handed to the child; its three standard streams are.
TEST(ChildProcess, TheChildGetsNoDescriptorAboveTheStandardThree) {
    int leaked = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC, on purpose
    ASSERT_GE(leaked, 3);
    const std::string fd = std::to_string(leaked);
    ChildProcess child({.executable = "/bin/sh",
                        .arguments = {"-c", "for n in 0 1 2 " + fd +
                                                "; do test -e /proc/$$/fd/$n && echo -n \"$n \"; "
                                                "done; true"},
                        .extraEnvironment = {},
                        .pipeStdin = true,
                        .pipeStdout = true,
                        .pipeStderr = true});
    EXPECT_EQ(readAll(child.stdoutFd()), "0 1 2 ");
    EXPECT_EQ(ChildProcess::exitCode(child.wait()), 0);
    ::close(leaked);
}

TEST(ChildProcess, MissingExecutableThrowsWithTheSystemText) {
    try {
        ChildProcess child({.executable = "/nonexistent/python3",
                            .arguments = {},
                            .extraEnvironment = {},
                            .pipeStdin = true,
                            .pipeStdout = true,
                            .pipeStderr = false});
        FAIL() << "spawn should fail";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(ChildProcess, ExitCodesAndSignals) {
    ChildProcess exits({.executable = "/bin/sh",
                        .arguments = {"-c", "exit 3"},
                        .extraEnvironment = {},
                        .pipeStdin = false,
                        .pipeStdout = false,
                        .pipeStderr = false});
    EXPECT_EQ(ChildProcess::exitCode(exits.wait()), 3);
    ChildProcess sleeps({.executable = "/bin/sleep",
                         .arguments = {"30"},
                         .extraEnvironment = {},
                         .pipeStdin = false,
                         .pipeStdout = false,
                         .pipeStderr = false});
    sleeps.signal(SIGKILL);
    EXPECT_EQ(ChildProcess::exitCode(sleeps.wait()), 128 + SIGKILL);
}

TEST(ChildProcess, WritingToAChildThatExitedFailsInsteadOfKillingUs) {
    ChildProcess child({.executable = "/bin/true",
                        .arguments = {},
                        .extraEnvironment = {},
                        .pipeStdin = true,
                        .pipeStdout = false,
                        .pipeStderr = false});
    child.wait();
    std::string big(1 << 20, 'x');
    EXPECT_FALSE(child.writeToStdin(big));
}

TEST(ChildProcess, DestructorTerminatesARunningChild) {
    pid_t pid;
    {
        ChildProcess child({.executable = "/bin/sleep",
                            .arguments = {"30"},
                            .extraEnvironment = {},
                            .pipeStdin = true,
                            .pipeStdout = true,
                            .pipeStderr = false});
        pid = child.pid();
    }
    // The background reaper collects it soon after SIGTERM.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(::kill(pid, 0), 0);
}

} // namespace
} // namespace orvanta
