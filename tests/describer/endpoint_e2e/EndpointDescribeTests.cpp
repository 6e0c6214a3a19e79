// `orvanta describe` through a description server the user runs: the stand-in
// OpenAI-compatible server on 127.0.0.1, the real daemon and the key from a private file.
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test's own environment, passed on to the spawned server after the variables added for it.
extern char** environ;

namespace orvanta {
namespace {

const std::string program = orvanta::test::binaryDir() + "/Orvanta/orvanta";
const std::string slide = orvanta::test::testDataDir() + "/describer/slide_bullets.png";
const std::string standIn = orvanta::test::sourceDir() + "/daemon/tests/fake_llama_server.py";
// The model is named both to the server and in the settings, and the program's output quotes it
// back.
const std::string model = "qwen2.5vl:3b";
// The key is written to the key file. The watcher and the final checks search every other place
// for this text.
const std::string key = "sk-e2e-8c1f04d2";

// Binding port 0 on loopback lets the kernel pick an unused port, which is read back with
// getsockname. The socket is then closed so the server can bind that port.
int freePort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Makes a single connection attempt to the loopback port and is true once the server listens
// there.
bool accepts(int port) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// True when any process's command line holds `text`.
bool onAnyCommandLine(const std::string& text) {
    // Reads /proc/<entry>/cmdline for each entry. Entries that are not processes give an empty
    // read and no match. Arguments are separated by NUL bytes, so the key is still found when it
    // is held whole in one argument.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Runs `command` through the shell: its exit status (-1 when killed) and its output.
std::pair<int, std::string> runShell(const std::string& command) {
    // Output is read until fread returns 0. pclose gives a wait status, and a process ended by a
    // signal is reported as -1.
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class EndpointDescribeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The config and tmp folders under home stand in for the XDG and TMPDIR locations that
        // describe() points the program at.
        std::filesystem::create_directories(home / "config/orvanta");
        std::filesystem::create_directories(home / "tmp");
        // The key file is mode 0600. The refusal test later widens it to 0644 to check that the
        // program will not use a key others can read.
        std::ofstream(home / "endpoint.key") << key << "\n";
        ::chmod((home / "endpoint.key").c_str(), 0600);
    }

    void TearDown() override {
        // The server is stopped only if one was spawned. waitpid reaps it, so no zombie is left
        // behind.
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }

    // Must run before settings(), which writes this port into the endpoint URL.
    void startServer(std::vector<std::string> environment = {}) {
        port = freePort();
        // The server logs each request to requests.jsonl, which requests() parses, and accepts
        // only this key.
        environment.push_back("FAKE_LLAMA_LOG=" + (home / "requests.jsonl").string());
        environment.push_back("FAKE_LLAMA_KEY=" + key);
        for (char** variable = environ; *variable; ++variable)
            environment.emplace_back(*variable);
        std::vector<std::string> arguments = {"/usr/bin/python3", standIn,  "--host",
                                              "127.0.0.1",        "--port", std::to_string(port),
                                              "--served-model",   model};
        // argv and envp point into the strings of `arguments` and `environment`. Neither vector
        // changes afterwards, so the pointers stay valid through posix_spawn.
        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // posix_spawn takes argv[0] as an absolute path, so no PATH search takes place.
        ASSERT_EQ(::posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        testing::waitUntil([&] { return accepts(port); }, 10, 0.05);
        // Asserted again because waitUntil's result is not checked.
        ASSERT_TRUE(accepts(port));
    }

    void settings(const std::string& keyFile) {
        // The debug log is switched on so debugLog() has lines to search.
        nlohmann::json values = {
            {"orvanta.describer.engine", "endpoint"},
            {"orvanta.describer.endpointURL", "http://127.0.0.1:" + std::to_string(port)},
            {"orvanta.describer.endpointModel", model},
            {"orvanta.describer.endpointKeyFile", keyFile},
            {"orvanta.debugLog", true}};
        std::ofstream(home / "config/orvanta/settings.json") << values.dump();
    }

    std::pair<int, std::string> describe() {
        // All XDG folders lie under home, so the program reads these settings and writes its log
        // to home/state/orvanta. TSAN_OPTIONS keeps sanitizer reports from changing the exit
        // status, and 2>&1 puts error messages into the returned output.
        std::string command =
            "XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_DATA_HOME='" +
            (home / "data").string() + "' XDG_STATE_HOME='" + (home / "state").string() +
            "' TMPDIR='" + (home / "tmp").string() +
            "' TSAN_OPTIONS='exitcode=0 log_path=" + (home / "tsan").string() +
            "' DBUS_SESSION_BUS_ADDRESS= '" + program + "' describe '" + slide + "' 2>&1";
        return runShell(command);
    }

    // One JSON object per logged request. If the server has logged nothing the file is missing and
    // the list is empty.
    std::vector<nlohmann::json> requests() {
        std::vector<nlohmann::json> lines;
        std::ifstream in(home / "requests.jsonl");
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }

    std::string debugLog() { return testing::readFileText(home / "state/orvanta/Orvanta.log"); }

    testing::TempDirectory home;
    pid_t server = -1;
    int port = 0;
};

TEST_F(EndpointDescribeTest, TheServerDescribesWithTheKeyThatNoFileOrCommandLineShows) {
    // The slow answer keeps describe running long enough for the 20 ms watcher to sample the
    // process list many times.
    startServer({"FAKE_LLAMA_SLOW_SECONDS=1.5"});
    settings((home / "endpoint.key").string());

    // Shared between the watcher thread and this one, hence atomic.
    std::atomic<bool> running = true, keyOnACommandLine = false;
    std::thread watcher([&] {
        while (running) {
            keyOnACommandLine = keyOnACommandLine || onAnyCommandLine(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto [status, output] = describe();
    running = false;
    watcher.join();

    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("The model " + model + " sees a picture"), std::string::npos) << output;
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["authorization"], "Bearer " + key);
    EXPECT_EQ(sent[0]["image_url"], "data:image/png;base64,");
    EXPECT_NE(sent[0]["prompt"].get<std::string>().find("Revenue grew 12 percent"),
              std::string::npos)
        << "the recognised lines ground the description";
    // The key must appear on no command line and in none of the settings, the debug log or the
    // output.
    EXPECT_FALSE(keyOnACommandLine);
    EXPECT_EQ(testing::readFileText(home / "config/orvanta/settings.json").find(key),
              std::string::npos);
    EXPECT_EQ(debugLog().find(key), std::string::npos);
    EXPECT_EQ(output.find(key), std::string::npos);
}

TEST_F(EndpointDescribeTest, RefusedKeysAndKeyFilesAreExplained) {
    startServer();
    // The wrong key gets mode 0600 so that only the key itself, not its permissions, is refused.
    std::ofstream(home / "wrong.key") << "sk-wrong\n";
    ::chmod((home / "wrong.key").c_str(), 0600);
    settings((home / "wrong.key").string());
    auto [refusedStatus, refused] = describe();
    EXPECT_EQ(refusedStatus, 1);
    EXPECT_NE(refused.find("refused the key (HTTP 401)"), std::string::npos) << refused;

    ::chmod((home / "endpoint.key").c_str(), 0644);
    // The correct key file is now mode 0644, and the program must refuse it before contacting the
    // server.
    settings((home / "endpoint.key").string());
    auto [openStatus, open] = describe();
    EXPECT_EQ(openStatus, 1);
    EXPECT_NE(open.find("can be read by other users"), std::string::npos) << open;
    // Only the 401 attempt reached the server, which logged it as rejected. The second run sent
    // nothing.
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u) << "nothing sent with a key others could read";
    EXPECT_EQ(sent[0]["rejected"], true);
}

TEST_F(EndpointDescribeTest, AServerAnsweringGarbageHandsOverToTheBuiltInDescriber) {
    // Despite the garbage answer describe exits 0 with the built-in describer's text, and the
    // debug log records the reason for the fallback.
    startServer({"FAKE_LLAMA_GARBAGE=1"});
    settings((home / "endpoint.key").string());
    auto [status, output] = describe();
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Quarterly Results"), std::string::npos) << output;
    EXPECT_NE(debugLog().find("describerFallback reason=the description server at 127.0.0.1 "
                              "gave no answer"),
              std::string::npos)
        << debugLog();
}

// A keyring of the test's own: gnome-keyring unlocked inside a private session bus.
TEST_F(EndpointDescribeTest, SetKeyStoresInTheSecretServiceAndDescribeReadsItFromThere) {
    startServer();
    // An empty key-file path leaves the Secret Service as the only source of the key.
    settings("");
    // Fed to `describer set-key` on its standard input.
    std::ofstream(home / "typed.key") << key << "\n";
    // Unlike describe(), HOME is also pointed at the temporary folder.
    const std::string environment =
        "XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_DATA_HOME='" +
        (home / "data").string() + "' XDG_STATE_HOME='" + (home / "state").string() + "' HOME='" +
        home.path().string() + "' TMPDIR='" + (home / "tmp").string() + "' ";
    // The steps are joined with &&, so a failure to unlock the keyring or to store the key stops
    // the run before describe.
    const std::string script =
        "printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null && '" +
        program + "' describer set-key < '" + (home / "typed.key").string() + "' && '" + program +
        "' describe '" + slide + "'";
    // dbus-run-session supplies a private session bus that ends with the script, and timeout
    // bounds the whole run. The script is wrapped in double quotes while its paths stay
    // single-quoted.
    std::string command =
        environment + "timeout 120 dbus-run-session -- sh -c \"" + script + "\" 2>&1";
    auto [status, output] = runShell(command);

    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("is stored in the Secret Service."), std::string::npos) << output;
    EXPECT_NE(output.find("The model " + model + " sees a picture"), std::string::npos) << output;
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["authorization"], "Bearer " + key);
    auto stored = testing::readFileText(home / "config/orvanta/settings.json");
    // The key went to the Secret Service, so the settings file must not contain it.
    EXPECT_EQ(stored.find(key), std::string::npos);
}

} // namespace
} // namespace orvanta
