// The provisioner and the model client against the real daemon, which downloads from a
// stand-in hub on loopback (daemon/tests/fake_hub.py).
#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/describer/DaemonModelClient.hpp"
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvanta;
using ::testing::HasSubstr;

namespace {

const std::string daemonFolder = orvanta::test::sourceDir() + "/daemon";
const std::string python = "/usr/bin/python3";

class FakeHub {
  public:
    // Starts fake_hub.py under python3 with the given arguments, then blocks reading its stdout
    // one byte at a time up to the first newline and parses that line as the port. If the hub ends
    // before printing a line, read returns 0, the line stays empty and std::stoi throws.
    explicit FakeHub(std::vector<std::string> arguments) {
        ChildProcess::Options options;
        options.executable = python;
        options.arguments = {daemonFolder + "/tests/fake_hub.py"};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        process_ = std::make_unique<ChildProcess>(options);
        std::string line;
        char c;
        while (::read(process_->stdoutFd(), &c, 1) == 1 && c != '\n')
            line += c;
        port_ = std::stoi(line);
    }
    // closeStdin has to come before wait: the hub only stops once its input ends, so waiting first
    // would never return.
    ~FakeHub() {
        process_->closeStdin(); // the hub serves until its input ends
        process_->wait();
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// Binds a TCP socket to loopback port 0 so the kernel picks a free port, then reads that port back
// with getsockname. The socket is closed without ever listening, so a connection to the returned
// port is refused unless something else takes it in the meantime. The port is returned in host
// byte order.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Result of one prepare run: the final state, and every sentence spoken in the order it was
// spoken.
struct ProvisionRun {
    ModelProvisioner::State state;
    std::vector<std::string> spoken;
};

// Each call builds a new DaemonModelClient that runs the real daemon script under the given
// interpreter and environment. It also builds a new provisioner on the cache folder, with debug
// output discarded, and runs prepare to completion on this thread. Two calls share nothing but the
// cache folder on disk.
ProvisionRun provision(const std::filesystem::path& cache,
                       std::map<std::string, std::string> environment,
                       const std::string& interpreter = python) {
    auto client = std::make_shared<DaemonModelClient>(
        DaemonDescriberConfig{interpreter, daemonFolder + "/orvanta_daemon.py", ""}, environment);
    ModelProvisioner::Options options;
    options.cacheURL = cache;
    options.debugLog = [](const std::string&) {};
    auto provisioner = ModelProvisioner::create(client, options);
    orvanta::testing::RecordingLog spoken;
    auto state = provisioner->prepare(spoken.function());
    return {state, spoken.lines()};
}

// HF_ENDPOINT is the Hugging Face hub endpoint variable, so the daemon downloads from the given
// address instead of the public hub.
std::map<std::string, std::string> llamaEngine(const std::string& endpoint) {
    return {{"ORVANTA_DESCRIBER_ENGINE", "llama"}, {"HF_ENDPOINT", endpoint}};
}

const char* const downloading =
    "Downloading the description model, about three gigabytes. I will announce progress.";

} // namespace

TEST(ModelDownloadEndToEnd, AFullDownloadSpeaksItsMilestonesInOrder) {
    // 2 MB per family, paced so that progress arrives in several steps.
    FakeHub hub({"--size", "1048576", "--chunk-bytes", "65536", "--chunk-delay", "0.03"});
    orvanta::testing::TempDirectory cache;

    ProvisionRun run = provision(cache.path(), llamaEngine(hub.endpoint()));

    ASSERT_EQ(run.state, ModelProvisioner::State::ready()) << run.state.message;
    ASSERT_GE(run.spoken.size(), 3u);
    EXPECT_EQ(run.spoken.front(), downloading);
    EXPECT_EQ(run.spoken.back(), "Description models downloaded and ready.");
    EXPECT_EQ(run.spoken[run.spoken.size() - 2], "Downloading description models: 100 percent.");
    std::vector<int> milestones;
    // Every line between the first (the download notice) and the last (the ready sentence) must be
    // a percent milestone. sscanf returns 1 only when the number was parsed.
    for (std::size_t i = 1; i + 1 < run.spoken.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(std::sscanf(run.spoken[i].c_str(), "Downloading description models: %d percent.",
                              &percent),
                  1)
            << run.spoken[i];
        milestones.push_back(percent);
    }
    EXPECT_GE(milestones.size(), 3u); // paced: more than the family boundaries alone
    // Sorted, with no two equal neighbours, means strictly increasing, so each milestone is spoken
    // once.
    EXPECT_TRUE(std::is_sorted(milestones.begin(), milestones.end()));
    EXPECT_EQ(std::adjacent_find(milestones.begin(), milestones.end()), milestones.end());

    // The models are now found complete without a second download.
    ProvisionRun again = provision(cache.path(), llamaEngine("http://127.0.0.1:9"));
    EXPECT_EQ(again.state, ModelProvisioner::State::ready());
    EXPECT_THAT(again.spoken, ::testing::ElementsAre("Description models are ready."));
}

TEST(ModelDownloadEndToEnd, ACorruptedFileIsRejected) {
    FakeHub hub({"--size", "4096", "--corrupt", "SmolVLM2-500M-Video-Instruct-Q8_0.gguf"});
    orvanta::testing::TempDirectory cache;

    ProvisionRun run = provision(cache.path(), llamaEngine(hub.endpoint()));

    // The hub serves a damaged file, and the daemon's checksum check turns it into a failed state.
    EXPECT_EQ(run.state.kind, ModelProvisioner::State::Kind::failed);
    EXPECT_THAT(run.state.message,
                HasSubstr("checksum mismatch for SmolVLM2-500M-Video-Instruct-Q8_0.gguf"));
    EXPECT_EQ(run.spoken.back(),
              "Description model download failed. Choose Download Description Models to retry.");
    // std::filesystem::is_empty throws on a missing path, so this also requires that the blobs
    // folder exists. It exists but holds no blob, so the rejected file is not kept in the cache.
    auto blobs =
        cache.path() / "hub" / "models--ggml-org--SmolVLM2-500M-Video-Instruct-GGUF" / "blobs";
    EXPECT_TRUE(std::filesystem::is_empty(blobs));
}

TEST(ModelDownloadEndToEnd, ARefusedConnectionIsExplainedAsTheNetwork) {
    orvanta::testing::TempDirectory cache;
    // closedPort supplies an endpoint where nothing listens. The refusal text from the daemon must
    // appear in the message and be spoken as the network explanation.
    ProvisionRun run =
        provision(cache.path(), llamaEngine("http://127.0.0.1:" + std::to_string(closedPort())));
    EXPECT_THAT(run.state.message, HasSubstr("Connection refused"));
    EXPECT_EQ(run.spoken.back(), "Could not reach the model server. Check your internet connection "
                                 "and try again from the Orvanta menu.");
}

TEST(ModelDownloadEndToEnd, AReadOnlyCacheFolderIsExplainedAsTheModelsFolder) {
    FakeHub hub({"--size", "4096"});
    orvanta::testing::TempDirectory folder;
    auto cache = folder.path() / "models";
    std::filesystem::create_directory(cache);
    // Read and execute only, for everyone, so the daemon cannot create the hub folder inside the
    // cache.
    std::filesystem::permissions(
        cache, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                   std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    std::string interpreter = python;
    // Root ignores permission bits. For root, a wrapper script runs python3 through setpriv as uid
    // and gid 65534. Others get execute on the temporary folder so that this user can traverse it
    // to reach the cache.
    if (::geteuid() == 0) {
        std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        // Root writes anywhere: the daemon runs as nobody here.
        interpreter = (folder.path() / "python-as-nobody").string();
        std::ofstream(interpreter) << "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 "
                                      "--clear-groups /usr/bin/python3 \"$@\"\n";
        std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
    }

    // The interpreter is either python3 itself or, when running as root, the wrapper script.
    ProvisionRun run = provision(cache, llamaEngine(hub.endpoint()), interpreter);

    EXPECT_THAT(run.state.message, HasSubstr("Permission denied: '" + (cache / "hub").string()));
    EXPECT_EQ(run.spoken.back(), "Orvanta could not write to its models folder.");
    // Gives the owner full access to the models folder again after the assertions.
    std::filesystem::permissions(cache, std::filesystem::perms::owner_all);
}

// With the auto engine and the llama server path set to a file that does not exist, prepare is
// ready at once. The cache folder stays empty, so nothing was downloaded.
TEST(ModelDownloadEndToEnd, TheBuiltInEngineIsReadyAtOnce) {
    orvanta::testing::TempDirectory cache;
    ProvisionRun run =
        provision(cache.path(), {{"ORVANTA_DESCRIBER_ENGINE", "auto"},
                                 {"ORVANTA_LLAMA_SERVER", "/nonexistent/llama-server"}});
    EXPECT_EQ(run.state, ModelProvisioner::State::ready());
    EXPECT_THAT(run.spoken, ::testing::ElementsAre("Description models are ready."));
    EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}
