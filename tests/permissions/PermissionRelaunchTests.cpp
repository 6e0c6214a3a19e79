/*
 * Tests build the relaunch command from a proc-style directory and launch it. currentProcess takes
 * the executable from the directory's exe link and the arguments from its NUL-separated cmdline,
 * dropping the first entry. Called without a directory, it describes the running test binary.
 * Launching waits for the program and reports a nonzero exit status, or a program that cannot be
 * started, as an exception.
 */
#include "Orvanta/permissions/ScreenRecordingPermissionRelaunchCommand.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

namespace orvanta::permissions {
namespace {

namespace fs = std::filesystem;

TEST(PermissionRelaunch, CommandIsTheRunningProgramWithItsArguments) {
    orvanta::testing::TempDirectory proc;
    fs::create_symlink("/bin/true", proc / "exe");
    // The length is passed explicitly because a char* constructor would stop at the first NUL; 8 +
    // 7 + 10 bytes make 25.
    std::ofstream(proc / "cmdline", std::ios::binary)
        << std::string("orvanta\0--stub\0two words\0", 25);
    auto command = ScreenRecordingPermissionRelaunchCommand::currentProcess(proc.path());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->executablePath, "/bin/true");
    EXPECT_EQ(command->arguments, (std::vector<std::string>{"--stub", "two words"}));

    auto self = ScreenRecordingPermissionRelaunchCommand::currentProcess();
    ASSERT_TRUE(self);
    EXPECT_EQ(fs::path(self->executablePath).filename(), "test_permissions");
}

TEST(PermissionRelaunch, RebuiltProgramIsStartedFromItsNewFile) {
    orvanta::testing::TempDirectory proc;
    // The kernel appends " (deleted)" to the link of an executable that was replaced; the suffix
    // is stripped, so the file now at that path is started.
    fs::create_symlink("/bin/true (deleted)", proc / "exe");
    auto command = ScreenRecordingPermissionRelaunchCommand::currentProcess(proc.path());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->executablePath, "/bin/true");
}

TEST(PermissionRelaunch, UnknownProgramGivesNoCommand) {
    orvanta::testing::TempDirectory proc;
    // Without an exe link there is no command; a deleted target whose stripped path does not exist
    // gives none either.
    EXPECT_FALSE(ScreenRecordingPermissionRelaunchCommand::currentProcess(proc.path()));
    fs::create_symlink("/nonexistent/orvanta (deleted)", proc / "exe");
    EXPECT_FALSE(ScreenRecordingPermissionRelaunchCommand::currentProcess(proc.path()));
    EXPECT_STREQ(RelaunchError::missingApplicationBundle().what(),
                 "Orvanta cannot restart automatically outside its application bundle.");
}

TEST(PermissionRelaunch, LaunchReportsAFailingOrMissingProgram) {
    EXPECT_NO_THROW(launchScreenRecordingPermissionRelaunchCommand({"/bin/true", {}}, 2.0));
    try {
        // A program that runs but exits 3 becomes openFailed carrying status 3 and the generic
        // message.
        launchScreenRecordingPermissionRelaunchCommand({"/bin/sh", {"-c", "exit 3"}}, 5.0);
        FAIL() << "a failing program counts as started";
    } catch (const RelaunchError& error) {
        EXPECT_EQ(error.kind(), RelaunchError::Kind::openFailed);
        EXPECT_EQ(error.status(), 3);
        EXPECT_STREQ(error.what(), "Automatic restart failed.");
    }
    // A path that cannot be executed surfaces as std::system_error, not RelaunchError.
    EXPECT_THROW(launchScreenRecordingPermissionRelaunchCommand({"/nonexistent/orvanta", {}}),
                 std::system_error);
}

} // namespace
} // namespace orvanta::permissions
