/*
 * Tests for where an endpoint's API key is read from and how the model-engine settings become
 * environment variables for the daemon. EndpointKeyFile gives a key only from a small regular file
 * that only its owner can access, and refuses anything else with a reason. Storing a key makes the
 * file owner-only. ModelEngineSettings::environment turns the engine settings into variables,
 * writes the endpoint flag defaults back into the settings, and looks up the key in the keyring
 * before the key file. A refused key file becomes an error variable instead of an exception.
 * FakeKeyring stands in for the keyring with a map keyed by endpoint URL.
 */
#include "OrvantaKit/describer/EndpointKeyFile.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace orvanta {
namespace {

namespace Keys = ModelEngineSettings;
using Variables = std::map<std::string, std::string>;

// Keys are looked up by exact URL, and a URL with no entry gives nullopt, so tests switch the
// keyring source on and off by editing `keys`.
class FakeKeyring : public EndpointKeyStoring {
  public:
    std::map<std::string, std::string> keys;
    std::optional<std::string> key(const std::string& url) override {
        auto found = keys.find(url);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    void store(const std::string& url, const std::string& key) override { keys[url] = key; }
    std::string placeName() const override { return "the fake keyring"; }
};

// chmod after writing sets the exact mode either way. A new file's mode would depend on the umask,
// and an existing file would keep its old mode.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A missing file gives no key, and surrounding spaces and the newline are trimmed. Any group or
// other permission bit makes key() throw, with a message that states the problem and the chmod 600
// command to run. A link to the file is refused as well.
TEST(EndpointKeyFileTest, OnlyAFileOfTheUsersOwnIsRead) {
    testing::TempDirectory folder;
    const auto path = folder / "endpoint.key";
    EndpointKeyFile file(path);
    EXPECT_EQ(file.key("u"), std::nullopt) << "no file, no key";

    writeFile(path, "  sk-123\n", 0600);
    EXPECT_EQ(file.key("u"), "sk-123");

    // 0644 adds group and other read, 0640 group read only, and 0604 other read only. Any one of
    // them is enough to refuse.
    for (mode_t open : {0644, 0640, 0604}) {
        writeFile(path, "sk-123\n", open);
        try {
            file.key("u");
            ADD_FAILURE() << "mode " << std::oct << open << " was read";
        } catch (const std::runtime_error& refusal) {
            EXPECT_NE(std::string(refusal.what()).find("can be read by other users"),
                      std::string::npos);
            EXPECT_NE(std::string(refusal.what()).find("chmod 600 " + path.string()),
                      std::string::npos);
        }
    }

    std::filesystem::create_symlink(path, folder / "link.key");
    EXPECT_THROW(EndpointKeyFile(folder / "link.key").key("u"), std::runtime_error);
}

// Key files nobody should have: each is refused with its reason, at once (a FIFO with no
// writer would block a blocking open for good) and without reading more than a key's size.
TEST(EndpointKeyFileTest, HostileKeyFilesAreRefusedAtOnce) {
    // Each case names the kind of file, how to make it, and the text its refusal must contain.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "is not a plain file"},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); },
         "is not a plain file"},
        {"a 100 MB file",
         [](const auto& path) {
             writeFile(path, "", 0600);
             // 100u << 20 is 104,857,600 bytes, far more than any key, so the refusal has to come
             // from the size and not from reading the content.
             std::filesystem::resize_file(path, 100u << 20);
         },
         "is too large to hold a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory folder;
        const auto path = folder / "endpoint.key";
        c.make(path);
        try {
            EndpointKeyFile(path).key("u");
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& refusal) {
            EXPECT_NE(std::string(refusal.what()).find(c.reason), std::string::npos)
                << refusal.what();
        }
        // Storing a key never waits on a FIFO or writes into something else.
        if (!std::filesystem::is_regular_file(path))
            EXPECT_THROW(EndpointKeyFile(path).store("u", "sk-new"), std::runtime_error);
    }
}

// The file starts at 0644 in a nested folder. Storing replaces its content and tightens it to
// 0600, which is why the following key() call is not refused.
TEST(EndpointKeyFileTest, StoringMakesAnOpenFilePrivate) {
    testing::TempDirectory folder;
    const auto path = folder / "nested" / "endpoint.key";
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, "old\n", 0644);
    EndpointKeyFile file(path);
    file.store("u", "sk-new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(file.key("u"), "sk-new");
}

// With nothing set, only the engine variable is produced, as "auto", and no endpoint flag is
// written to settings. Once the engine is "endpoint", the URL and model pass through. Plain HTTP
// defaults to "0" and builtin fallback to "1", and both defaults are stored back into the
// settings.
TEST(ModelEngineSettingsTest, EndpointVariablesAndWrittenBackDefaults) {
    testing::TempDirectory folder;
    auto settings = SettingsStore::inMemory();
    FakeKeyring keyring;

    EXPECT_EQ(Keys::environment(*settings, keyring),
              (Variables{{"ORVANTA_DESCRIBER_ENGINE", "auto"}}));
    EXPECT_FALSE(settings->contains(Keys::allowPlainHTTPKey)) << "only the endpoint's flags";

    settings->setString(Keys::engineKey, "endpoint");
    settings->setString(Keys::endpointURLKey, "https://gpu.example:8443");
    settings->setString(Keys::endpointModelKey, "qwen2.5vl:3b");
    EXPECT_EQ(Keys::environment(*settings, keyring),
              (Variables{{"ORVANTA_DESCRIBER_ENGINE", "endpoint"},
                         {"ORVANTA_ENDPOINT_URL", "https://gpu.example:8443"},
                         {"ORVANTA_ENDPOINT_MODEL", "qwen2.5vl:3b"},
                         {"ORVANTA_ALLOW_PLAIN_HTTP", "0"},
                         {"ORVANTA_FALLBACK_TO_BUILTIN", "1"}}));
    EXPECT_EQ(settings->boolValue(Keys::allowPlainHTTPKey), false);
    EXPECT_EQ(settings->boolValue(Keys::fallbackToBuiltinKey), true);
}

// The keyring entry for the exact URL wins over the key file. With neither source, there is no key
// variable and no error variable.
TEST(ModelEngineSettingsTest, TheKeyComesFromTheKeyringThenTheKeyFile) {
    testing::TempDirectory folder;
    auto settings = SettingsStore::inMemory();
    settings->setString(Keys::engineKey, "endpoint");
    settings->setString(Keys::endpointURLKey, "http://127.0.0.1:11434");
    settings->setString(Keys::endpointKeyFileKey, (folder / "endpoint.key").string());
    FakeKeyring keyring;

    auto variables = Keys::environment(*settings, keyring);
    EXPECT_FALSE(variables.contains("ORVANTA_ENDPOINT_KEY")) << "no key anywhere";
    EXPECT_FALSE(variables.contains("ORVANTA_ENDPOINT_KEY_ERROR"));

    writeFile(folder / "endpoint.key", "from-file\n", 0600);
    EXPECT_EQ(Keys::environment(*settings, keyring)["ORVANTA_ENDPOINT_KEY"], "from-file");

    keyring.keys["http://127.0.0.1:11434"] = "from-keyring";
    EXPECT_EQ(Keys::environment(*settings, keyring)["ORVANTA_ENDPOINT_KEY"], "from-keyring");

    keyring.keys.clear();
    // A key file readable by others gives no key but an ORVANTA_ENDPOINT_KEY_ERROR holding the
    // refusal text. environment() reports the refusal through that variable instead of throwing.
    writeFile(folder / "endpoint.key", "from-file\n", 0644);
    variables = Keys::environment(*settings, keyring);
    EXPECT_FALSE(variables.contains("ORVANTA_ENDPOINT_KEY"));
    EXPECT_NE(variables["ORVANTA_ENDPOINT_KEY_ERROR"].find("can be read by other users"),
              std::string::npos);
}

} // namespace
} // namespace orvanta
