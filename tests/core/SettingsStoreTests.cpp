#include "OrvantaKit/core/SettingsStore.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanta {
namespace {

namespace fs = std::filesystem;

TEST(SettingsStore, TypedValuesRoundTripThroughTheFile) {
    testing::TempDirectory dir;
    fs::path file = dir / "orvanta/settings.json";
    {
        auto store = SettingsStore::atFile(file);
        store->setBool("orvanta.panLeft", true);
        store->setInt("orvanta.speech.volume", 125);
        store->setDouble("orvanta.speech.rate", 1.25);
        store->setString("orvanta.verbosity", "detailed");
        store->setString("orvanta.gone", "x");
        store->remove("orvanta.gone");
    }
    auto reopened = SettingsStore::atFile(file);
    EXPECT_EQ(reopened->boolValue("orvanta.panLeft"), true);
    EXPECT_EQ(reopened->intValue("orvanta.speech.volume"), 125);
    EXPECT_EQ(reopened->doubleValue("orvanta.speech.volume"), 125.0);
    EXPECT_EQ(reopened->doubleValue("orvanta.speech.rate"), 1.25);
    EXPECT_EQ(reopened->stringValue("orvanta.verbosity"), "detailed");
    EXPECT_FALSE(reopened->contains("orvanta.gone"));
    EXPECT_FALSE(reopened->boolValue("orvanta.missing").has_value());
    EXPECT_FALSE(reopened->flag("orvanta.missing"));
    // A value of another type is not read as text.
    EXPECT_FALSE(reopened->stringValue("orvanta.panLeft").has_value());
}

TEST(SettingsStore, ReadsEditsMadeByHand) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    store->setBool("orvanta.debugLog", false);
    std::ofstream(file) << R"({"orvanta.debugLog": true, "orvanta.speech.volume": 150})";
    EXPECT_EQ(store->boolValue("orvanta.debugLog"), true);
    EXPECT_EQ(store->intValue("orvanta.speech.volume"), 150);
}

TEST(SettingsStore, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    std::ofstream(file) << "{\"orvanta.panLeft\": tru";
    auto store = SettingsStore::atFile(file);
    EXPECT_FALSE(store->contains("orvanta.panLeft"));

    int asideCount = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) {
            ++asideCount;
            EXPECT_EQ(testing::readFileText(entry.path()), "{\"orvanta.panLeft\": tru");
        }
    }
    EXPECT_EQ(asideCount, 1);

    store->setBool("orvanta.panLeft", false);
    EXPECT_EQ(SettingsStore::atFile(file)->boolValue("orvanta.panLeft"), false);
}

std::vector<std::string> corruptCopies(const fs::path& dir) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0)
            contents.push_back(testing::readFileText(entry.path()));
    std::sort(contents.begin(), contents.end());
    return contents;
}

std::string nested(std::size_t depth) {
    return "{\"orvanta.list\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// Files nobody should have to start with: each is set aside (never deleted), the store
// starts empty, and the next change writes a good file in its place. The start must
// neither block (a FIFO) nor recurse off the stack (deep nesting, read or written).
TEST(SettingsStore, HostileFilesAreSetAsideWithoutHangingOrCrashing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool keptAside;
    } cases[] = {
        {"nested 300000 deep", [](const fs::path& file) { std::ofstream(file) << nested(300000); },
         true},
        {"nested one level too deep",
         [](const fs::path& file) {
             std::ofstream(file) << nested(SettingsStore::maxNestingDepth + 1);
         },
         true},
        {"brackets inside text do not count",
         [](const fs::path& file) {
             std::ofstream(file) << "{\"orvanta.list\": \"" << std::string(1000, '[') << "\"}";
         },
         false},
        {"bytes that are not UTF-8",
         [](const fs::path& file) {
             std::ofstream(file) << "{\"orvanta.title\": \"Bad \xff\xfe\"}";
         },
         true},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory dir;
        fs::path file = dir / "settings.json";
        c.make(file);
        auto store = SettingsStore::atFile(file, std::chrono::milliseconds(0));
        EXPECT_EQ(store->contains("orvanta.title") || store->contains("orvanta.list"),
                  !c.keptAside);
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            aside += entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0;
        EXPECT_EQ(aside, c.keptAside ? 1u : 0u);
        store->setInt("orvanta.speech.volume", 110);
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(SettingsStore::atFile(file)->intValue("orvanta.speech.volume"), 110);
    }
}

TEST(SettingsStore, NestingUpToTheLimitIsRead) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    std::ofstream(file) << nested(SettingsStore::maxNestingDepth);
    EXPECT_TRUE(SettingsStore::atFile(file)->contains("orvanta.list"));
}

// Text copied from other programs may hold any bytes: the writer replaces what is not
// UTF-8, never throws past its caller and never leaves its temporary file behind.
TEST(SettingsStore, ValuesThatAreNotUTF8AreWrittenReplacedAndNoTemporaryFileStays) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    EXPECT_NO_THROW(store->setString("orvanta.capture.window.title", "Bad \xff\xfe title"));
    EXPECT_NO_THROW(store->setString("Pr\xe4sentation", "key too"));
    EXPECT_EQ(SettingsStore::atFile(file)->stringValue("orvanta.capture.window.title"),
              "Bad \xEF\xBF\xBD\xEF\xBF\xBD title");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

void writeAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
}

TEST(SettingsStore, AFileHalfWrittenByAnEditorIsReadAgainNotMovedAside) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    store->setInt("orvanta.speech.volume", 120);

    // The editor truncates the file and writes it in two pieces through one descriptor.
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    writeAll(fd, R"({"orvanta.speech.volume": 1)");
    std::thread editor([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeAll(fd, "50}");
        ::close(fd);
    });
    auto volume = store->intValue("orvanta.speech.volume");
    editor.join();
    EXPECT_EQ(volume, 150);
    EXPECT_TRUE(corruptCopies(dir.path()).empty());
    EXPECT_EQ(testing::readFileText(file), R"({"orvanta.speech.volume": 150})");
}

TEST(SettingsStore, WhileTheBytesKeepChangingTheValuesInUseStay) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    store->setInt("orvanta.speech.volume", 120);

    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    writeAll(fd, R"({"orvanta.speech.volume": 150)");
    std::atomic<bool> writing{true};
    std::thread editor([&] {
        // A slow writer: a space every few milliseconds, the closing brace at the end.
        for (int i = 0; i < 300; ++i) {
            writeAll(fd, " ");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        writing = false;
    });
    std::optional<std::int64_t> seen = store->intValue("orvanta.speech.volume");
    bool stillWriting = writing;
    editor.join();
    writeAll(fd, "}");
    ::close(fd);
    if (stillWriting) // a machine too loaded to keep the writer going proves nothing
        EXPECT_EQ(seen, 120);
    EXPECT_TRUE(corruptCopies(dir.path()).empty());
    EXPECT_EQ(store->intValue("orvanta.speech.volume"), 150);
}

TEST(SettingsStore, CorruptCopiesOfTheSameSecondAreAllKept) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    for (const char* text : {"{\"a\": tru", "{\"b\": fals", "nonsense"}) {
        std::ofstream(file) << text;
        EXPECT_FALSE(SettingsStore::atFile(file)->contains("a"));
    }
    EXPECT_EQ(corruptCopies(dir.path()),
              (std::vector<std::string>{"nonsense", "{\"a\": tru", "{\"b\": fals"}));
}

TEST(SettingsStore, NumbersAndFlagsWrittenAsTextAreRead) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    std::ofstream(file) << R"({"volume": "150", "rate": " 1.25 ", "flag": "true", "off": "false",
        "word": "loud", "empty": "", "huge": 1e300, "big": 18446744073709551615,
        "negative": -3, "hex": "0x10", "inf": "inf"})";
    auto store = SettingsStore::atFile(file);
    EXPECT_EQ(store->intValue("volume"), 150);
    EXPECT_EQ(store->doubleValue("volume"), 150.0);
    EXPECT_EQ(store->doubleValue("rate"), 1.25);
    EXPECT_EQ(store->intValue("rate"), 1);
    EXPECT_EQ(store->boolValue("flag"), true);
    EXPECT_EQ(store->boolValue("off"), false);
    EXPECT_EQ(store->intValue("negative"), -3);
    EXPECT_EQ(store->stringValue("volume"), "150");
    for (const char* unreadable : {"word", "empty", "hex", "inf"}) {
        EXPECT_FALSE(store->doubleValue(unreadable).has_value()) << unreadable;
        EXPECT_FALSE(store->boolValue(unreadable).has_value()) << unreadable;
    }
    // Numbers beyond a 64-bit integer are not read as some other integer.
    EXPECT_FALSE(store->intValue("huge").has_value());
    EXPECT_FALSE(store->intValue("big").has_value());
}

TEST(SettingsStore, ConcurrentWritersLoseNothing) {
    testing::TempDirectory dir;
    fs::path file = dir / "settings.json";
    auto store = SettingsStore::atFile(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                store->setInt("orvanta.test." + std::to_string(t) + "." + std::to_string(i), i);
                store->boolValue("orvanta.debugLog");
            }
        });
    for (auto& writer : writers)
        writer.join();
    auto reopened = SettingsStore::atFile(file);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(
                reopened->intValue("orvanta.test." + std::to_string(t) + "." + std::to_string(i)),
                i);
    // Nothing but the settings file is left behind (no temporary files).
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

mode_t permissionBits(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(SettingsStore, NewFolderAndFileAreTheUsersOnly) {
    testing::TempDirectory dir;
    ::umask(022);
    auto store = SettingsStore::atFile(dir / "config/orvanta/settings.json");
    store->setBool("orvanta.panLeft", true);
    EXPECT_EQ(permissionBits(dir / "config/orvanta"), 0700u);
    EXPECT_EQ(permissionBits(dir / "config/orvanta/settings.json"), 0600u);
}

// Settings kept in a dotfiles folder and linked into place: the link stays a link and
// its target gets the change.
TEST(SettingsStore, ALinkedFileIsWrittenThroughToItsTarget) {
    testing::TempDirectory dir;
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "config/orvanta");
    std::ofstream(dir / "dotfiles/orvanta.json") << R"({"orvanta.verbosity": "brief"})";
    fs::create_symlink("../../dotfiles/orvanta.json", dir / "config/orvanta/settings.json");

    auto store = SettingsStore::atFile(dir / "config/orvanta/settings.json");
    EXPECT_EQ(store->stringValue("orvanta.verbosity"), "brief");
    store->setBool("orvanta.panLeft", true);
    store->setString("orvanta.verbosity", "detailed");

    EXPECT_TRUE(fs::is_symlink(dir / "config/orvanta/settings.json"));
    auto reopened = SettingsStore::atFile(dir / "dotfiles/orvanta.json");
    EXPECT_EQ(reopened->boolValue("orvanta.panLeft"), true);
    EXPECT_EQ(reopened->stringValue("orvanta.verbosity"), "detailed");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dotfiles"), fs::directory_iterator()), 1);
}

// A file that cannot be written: the change stays in effect, the problem is told once
// (not at every change) and again only after a write worked in between.
TEST(SettingsStore, AnUnwritableFileIsToldOnceAndChangesStayInEffect) {
    testing::TempDirectory dir;
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    const fs::path file = dir / "blocker/settings.json";
    auto store = SettingsStore::atFile(file);
    std::vector<std::string> notices;
    store->setWriteProblemNotice([&](const std::string& text) {
        notices.push_back(text);
        store->contains("orvanta.x"); // the notice may use the store
    });
    store->setBool("orvanta.panLeft", true);
    store->setInt("orvanta.speech.volume", 150);
    EXPECT_EQ(store->intValue("orvanta.speech.volume"), 150);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Settings cannot be saved to " + file.string() +
                              ": it cannot be written. Changes last until Orvanta quits.");
    EXPECT_EQ(SettingsStore::notSavedMessage("/c/settings.json",
                                             std::make_error_code(std::errc::no_space_on_device)),
              "Settings cannot be saved to /c/settings.json: the disk is full. Changes last "
              "until Orvanta quits.");

    fs::remove(dir / "blocker");
    store->setBool("orvanta.panLeft", false);
    EXPECT_TRUE(fs::exists(file));
    fs::remove_all(dir / "blocker");
    std::ofstream(dir / "blocker") << "in the way again";
    store->setBool("orvanta.panLeft", true);
    EXPECT_EQ(notices.size(), 2u);
}

TEST(SettingsStore, InMemoryStoreWritesNoFile) {
    auto store = SettingsStore::inMemory();
    store->setString("orvanta.x", "y");
    EXPECT_EQ(store->stringValue("orvanta.x"), "y");
    EXPECT_TRUE(store->file().empty());
}

} // namespace
} // namespace orvanta
