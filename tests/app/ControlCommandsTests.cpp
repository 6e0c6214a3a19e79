/*
 * Tests the name-based command registry for outside control and the single-instance lock.
 * ControlCommands converts kebab-case command names to CamelCase bus member names and back,
 * registers actions, text actions and properties, and finds them by name. InstanceLock::acquire is
 * run against lock files in a temporary folder, including files it must not take over and a folder
 * that does not exist.
 */
#include "Orvanta/app/ControlCommands.hpp"
#include "Orvanta/app/InstanceLock.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orvanta::app {
namespace {

TEST(ControlCommands, namesMapToBusMembersBothWays) {
    // Each pair must round-trip: memberName builds the member from the command, and commandName
    // recovers the command from it.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"describe", "Describe"},
        {"choose-window", "ChooseWindow"},
        {"transcript-text", "TranscriptText"},
        {"toggle-play-describe-command-sound", "TogglePlayDescribeCommandSound"},
    };
    for (const auto& [command, member] : table) {
        EXPECT_EQ(ControlCommands::memberName(command), member);
        EXPECT_EQ(ControlCommands::commandName(member), command);
    }
    // commandName also splits a lower-camel name at its capitals.
    EXPECT_EQ(ControlCommands::commandName("showUsageSummary"), "show-usage-summary");
}

TEST(ControlCommands, actionsAnswerBeforeTheyRunAndCommandsAreFoundByName) {
    ControlCommands commands;
    std::vector<std::string> order;
    commands.addAction("describe", [&] { order.push_back("ran"); });
    commands.addActionWithText("ask", [&](const std::string& text) { order.push_back(text); });
    commands.addProperty("status", [] { return std::string("Orvanta - idle"); });

    const auto* describe = commands.find("describe");
    ASSERT_NE(describe, nullptr);
    EXPECT_EQ(describe->argument, ControlCommands::Argument::none);
    // A handler takes the argument text and a reply callback. An action with no argument gets an
    // empty string.
    describe->handler("", [&](const ControlCommands::Result& result) {
        EXPECT_TRUE(result.ok);
        order.push_back("answered");
    });
    const auto* ask = commands.find("ask");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->argument, ControlCommands::Argument::required);
    ask->handler("What is the title?",
                 [&](const ControlCommands::Result&) { order.push_back("answered"); });
    // Each handler replies before running its action, so "answered" always comes before the work
    // it answers for.
    EXPECT_EQ(order,
              (std::vector<std::string>{"answered", "ran", "answered", "What is the title?"}));
    EXPECT_EQ(commands.find("absent"), nullptr);
    EXPECT_EQ(commands.properties().at("status")(), "Orvanta - idle");
    // Only the two actions are listed, because properties are kept apart in properties().
    EXPECT_EQ(commands.all().size(), 2u);
}

TEST(InstanceLock, onlyOneHolderAtATime) {
    testing::TempDirectory folder;
    const auto path = folder.path() / "orvanta.lock";
    {
        auto first = InstanceLock::acquire(path);
        ASSERT_TRUE(first);
        // While the first holder lives, a second acquire on the same path yields nothing.
        EXPECT_FALSE(InstanceLock::acquire(path));
        // Moving the lock keeps it held.
        InstanceLock moved = std::move(*first);
        // Resetting the moved-from holder must not release the lock that `moved` now owns.
        first.reset();
        EXPECT_FALSE(InstanceLock::acquire(path));
    }
    // Leaving the scope destroys `moved`, which frees the path for a new holder.
    EXPECT_TRUE(InstanceLock::acquire(path));
}

TEST(InstanceLock, anUnusableLockFolderDoesNotStopOrvanta) {
    // A path inside a missing folder still yields a lock object, so startup goes on.
    EXPECT_TRUE(InstanceLock::acquire("/nonexistent-folder/orvanta.lock"));
}

// A lock file that is not ours, held by its owner, must not keep Orvanta from starting:
// it starts with a lock that holds nothing.
TEST(InstanceLock, aLockFileThatIsNotOursDoesNotStopOrvanta) {
    struct Case {
        const char* what;
        // Each case creates its own kind of file at the path, and the loop skips any case whose
        // setup is not possible here.
        std::function<bool(const std::filesystem::path&)> plant; // false: cannot here
    };
    const std::vector<Case> cases = {
        {"another user's file (needs root)",
         [](const std::filesystem::path& path) {
             std::ofstream(path) << "";
             // Changing the file's owner only works as root, so the case is skipped for other
             // users.
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         }},
        {"a named pipe",
         [](const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a link to a file",
         [](const std::filesystem::path& path) {
             std::ofstream(path.string() + ".target") << "";
             std::filesystem::create_symlink(path.string() + ".target", path);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDirectory folder;
        const auto path = folder.path() / "orvanta.lock";
        if (!c.plant(path))
            continue;
        // Held by its owner the whole time.
        int held = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        // The lock is only taken if opening succeeded, and the test proceeds either way.
        if (held >= 0)
            ::flock(held, LOCK_EX | LOCK_NB);
        auto lock = InstanceLock::acquire(path);
        ASSERT_TRUE(lock);
        // acquire still succeeds, but the resulting lock reports that it holds nothing.
        EXPECT_FALSE(lock->holds());
        if (held >= 0)
            ::close(held);
    }
}

} // namespace
} // namespace orvanta::app
