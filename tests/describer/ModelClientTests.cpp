/*
 * Tests for DaemonModelClient, which runs the daemon script under a Python interpreter, writes one
 * JSON command line to its standard input and reads its standard output line by line. Progress
 * lines go to a callback, and the last other line is decoded as a ModelStatus. Failures become
 * ModelProvisioningError messages built from the reply, the exit status and the last lines of
 * standard error. ScriptedDaemon writes a small Python script for each test, which records what it
 * received into seen.json and prints scripted output, so a test can check both sides of the
 * exchange. The static decoders are also tested directly.
 */
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

using namespace orvanta;

namespace {

// A daemon stand-in: records its request line and environment, then writes the given
// standard output and error and exits with the given status.
struct ScriptedDaemon {
    orvanta::testing::TempDirectory folder;

    // The script reads one line, then the rest of standard input until it closes, and records both
    // together with HF_HOME and the engine variable. Output and error texts are embedded as JSON
    // strings, which are also valid Python literals. The client gets an empty model cache path and
    // the engine "llama".
    DaemonModelClient client(const std::string& output, const std::string& errors = "",
                             int status = 0) {
        std::ofstream script(folder / "daemon.py");
        script << "import json, os, sys\n"
               << "line = sys.stdin.readline()\n"
               << "rest = sys.stdin.read()\n"
               << "json.dump({'line': line, 'rest': rest, 'hf_home': os.environ.get('HF_HOME'),"
               << " 'engine': os.environ.get('ORVANTA_DESCRIBER_ENGINE')},"
               << " open(" << nlohmann::json((folder / "seen.json").string()).dump() << ", 'w'))\n"
               << "sys.stdout.write(" << nlohmann::json(output).dump() << ")\n"
               << "sys.stdout.flush()\n"
               << "sys.stderr.write(" << nlohmann::json(errors).dump() << ")\n"
               << "sys.exit(" << status << ")\n";
        script.close();
        return DaemonModelClient({"/usr/bin/python3", (folder / "daemon.py").string(), ""},
                                 {{"ORVANTA_DESCRIBER_ENGINE", "llama"}});
    }

    nlohmann::json seen() {
        std::ifstream in(folder / "seen.json");
        return nlohmann::json::parse(in);
    }
};

// Returns the ModelProvisioningError message, or "(no failure)" when the call returns. Other
// exception types pass through.
std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const ModelProvisioningError& error) {
        return error.message();
    }
    return "(no failure)";
}

} // namespace

// The blank line between the progress line and the status line is skipped. One progress step is
// relayed and the final status is decoded. The request is a single newline-terminated JSON line,
// standard input is closed after it, the target folder also arrives as HF_HOME, and the extra
// engine variable reaches the daemon.
TEST(DaemonModelClient, RelaysProgressAndReturnsTheFinalStatus) {
    ScriptedDaemon daemon;
    auto client = daemon.client("{\"progress\":true,\"current_model\":\"qwen\",\"percent\":10,"
                                "\"bytes\":1}\n\n{\"ok\":true,\"models\":{\"qwen\":{\"repo_id\":"
                                "\"org/qwen\",\"complete\":true}},\"complete\":true}\n");
    std::vector<ModelDownloadProgress> steps;

    ModelStatus status = client.downloadModels(
        "/models/cache", [&](const ModelDownloadProgress& step) { steps.push_back(step); });

    EXPECT_EQ(steps, (std::vector<ModelDownloadProgress>{{"qwen", 10, 1}}));
    EXPECT_EQ(status, (ModelStatus{true, {{"qwen", {"org/qwen", true}}}, true, std::nullopt}));
    auto seen = daemon.seen();
    EXPECT_EQ(nlohmann::json::parse(seen["line"].get<std::string>()),
              (nlohmann::json{{"cmd", "download_models"}, {"target_dir", "/models/cache"}}));
    EXPECT_EQ(seen["line"].get<std::string>().back(), '\n');
    EXPECT_EQ(seen["rest"], ""); // standard input was closed after the one line
    EXPECT_EQ(seen["hf_home"], "/models/cache");
    EXPECT_EQ(seen["engine"], "llama");
}

// A home folder whose name is not UTF-8: the real daemon still answers for the models
// folder inside it (the folder travels in HF_HOME, not as JSON text).
TEST(DaemonModelClient, AModelsFolderWhoseNameIsNotUTF8) {
    orvanta::testing::TempDirectory home;
    const std::filesystem::path cache = home / "J\xf6rg/.local/share/orvanta/models";
    DaemonModelClient client(
        {"/usr/bin/python3", orvanta::test::sourceDir() + "/daemon/orvanta_daemon.py", ""},
        {{"ORVANTA_DESCRIBER_ENGINE", "builtin"}});
    // The folder need not exist; the repository daemon must still report ok and complete for it.
    const ModelStatus status = client.modelsStatus(cache);
    EXPECT_TRUE(status.ok);
    EXPECT_TRUE(status.complete);
}

// A status with complete false is a normal result, not a failure, and is sent with the
// models_status command.
TEST(DaemonModelClient, AnIncompleteStatusIsReturnedAsIs) {
    ScriptedDaemon daemon;
    auto client = daemon.client("{\"ok\":true,\"models\":{},\"complete\":false}\n");
    EXPECT_EQ(client.modelsStatus("/m"), (ModelStatus{true, {}, false, std::nullopt}));
    EXPECT_EQ(nlohmann::json::parse(daemon.seen()["line"].get<std::string>())["cmd"],
              "models_status");
}

// Worked trace for the second case: standard error "X\nA\n\n  B  \nC\n" loses the blank line, each
// line is trimmed, and the last three become "A | B | C" after "Daemon stderr: ". A failure reply
// with no error text is reported as its raw line. A nonzero exit gives "failed with exit status
// N.", followed by the reply and standard error when there are any.
TEST(DaemonModelClient, FailureTexts) {
    struct Case {
        const char* name;
        std::string output, errors;
        int status;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"progress false is a reply that does not decode",
         "{\"progress\":false,\"current_model\":\"qwen\",\"percent\":10,\"bytes\":1}\n", "", 0,
         "download_models returned an invalid response: "},
        {"reported failure with the last three error lines",
         "{\"ok\":false,\"error\":\"disk full\"}\n", "X\nA\n\n  B  \nC\n", 0,
         "disk full Daemon stderr: A | B | C"},
        {"reported failure without error text or error output", "{\"ok\":false}\n", "", 0,
         "{\"ok\":false}"},
        {"exit status without output", "", "", 2, "download_models failed with exit status 2."},
        {"only progress lines",
         "{\"progress\":true,\"current_model\":\"qwen\",\"percent\":1,\"bytes\":1}\n",
         "Traceback\nOSError: boom\n", 0,
         "download_models failed with exit status 0. Daemon stderr: Traceback | OSError: boom"},
        {"exit status with a reply", "{\"ok\":true,\"models\":{},\"complete\":true}\n", "oops\n", 3,
         "download_models failed with exit status 3. Daemon response: "
         "{\"ok\":true,\"models\":{},\"complete\":true} Daemon stderr: oops"},
        {"a reply line without its line feed is not read",
         "{\"ok\":true,\"models\":{},\"complete\":true}", "", 0,
         "download_models failed with exit status 0."},
        {"the last non-progress line wins",
         "{\"ok\":true,\"models\":{},\"complete\":true}\n{\"ok\":false,\"error\":\"late\"}\n", "",
         0, "late"},
    };
    for (const auto& c : cases) {
        ScriptedDaemon daemon;
        auto client = daemon.client(c.output, c.errors, c.status);
        std::string text = failureText([&] { client.downloadModels("/m", [](auto&) {}); });
        // Expectations ending in a space are checked as prefixes, because the decoder's own
        // message follows them.
        if (c.expected.back() == ' ')
            EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.name << ": " << text;
        else
            EXPECT_EQ(text, c.expected) << c.name;
    }
}

// A reply missing the top-level complete flag names the command in its message. A model entry
// without repo_id names that member.
TEST(DaemonModelClient, AStatusMissingAMemberNamesTheCommand) {
    EXPECT_EQ(failureText([] {
                  DaemonModelClient::decodeStatus("{\"ok\":true,\"models\":{}}", "models_status");
              }).rfind("models_status returned an invalid response: ", 0),
              0u);
    EXPECT_NE(failureText([] {
                  DaemonModelClient::decodeStatus(
                      "{\"ok\":true,\"models\":{\"q\":{\"complete\":true}},\"complete\":true}",
                      "x");
              }).find("repo_id"),
              std::string::npos);
}

// An empty interpreter path fails as a ModelProvisioningError without launching anything. An
// interpreter that does not exist surfaces as std::system_error instead.
TEST(DaemonModelClient, UnresolvedPathsAndMissingInterpreters) {
    DaemonModelClient unresolved({"", "/daemon.py", ""});
    EXPECT_EQ(failureText([&] { unresolved.modelsStatus("/m"); }), "daemon path is not resolved");
    DaemonModelClient missing({"/nonexistent/python3", "/daemon.py", ""});
    EXPECT_THROW(missing.modelsStatus("/m"), std::system_error);
}

// A progress line decodes only with progress true and all three members present, with percent and
// bytes as integers. A missing member, a string or fractional percent, text that is not JSON, or
// an array all give nullopt.
TEST(DaemonModelClient, ProgressLinesMustCarryEveryMember) {
    using Client = DaemonModelClient;
    EXPECT_EQ(Client::decodeProgress(
                  R"({"progress":true,"current_model":"fastvlm","percent":5,"bytes":9})"),
              (ModelDownloadProgress{"fastvlm", 5, 9}));
    for (const char* line :
         {R"({"current_model":"q","percent":5,"bytes":9})",
          R"({"progress":true,"current_model":"q","percent":5})",
          R"({"progress":true,"current_model":"q","percent":"5","bytes":9})",
          R"({"progress":true,"current_model":"q","percent":5.5,"bytes":9})", "not json", "[1]"})
        EXPECT_EQ(Client::decodeProgress(line), std::nullopt) << line;
}

// nullopt, empty and whitespace-only input give nullopt. Otherwise blank lines are dropped,
// carriage returns removed, and the last three lines joined with " | ". A byte that is not valid
// UTF-8 is replaced rather than passed through.
TEST(DaemonModelClient, LastMeaningfulLines) {
    using Client = DaemonModelClient;
    EXPECT_EQ(Client::lastMeaningfulLines(std::nullopt), std::nullopt);
    EXPECT_EQ(Client::lastMeaningfulLines(std::string()), std::nullopt);
    EXPECT_EQ(Client::lastMeaningfulLines(std::string(" \n\t\n")), std::nullopt);
    EXPECT_EQ(Client::lastMeaningfulLines(std::string("a\nb\r\nc\nd\n")), "b | c | d");
    EXPECT_EQ(Client::lastMeaningfulLines(std::string("bad \xff byte")), "bad \xEF\xBF\xBD byte");
}
