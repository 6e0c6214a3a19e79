/*
 * Unit tests for ModelProvisioner, with a scripted FakeModelDaemon in place of the real daemon.
 * Table cases check the static rules: how the two model families weigh into an overall percent,
 * when a milestone is spoken, which failure sentence a message gets, and which cache folder is
 * chosen. The prepare tests set the fake's status, download result, progress steps and failure,
 * then read the spoken, log and debug lines that Fixture records. One test holds a download open
 * on a second thread to see the busy answer. Another calls a kept progress handler after the
 * provisioner is gone.
 */
#include "OrvantaKit/describer/ModelProvisioner.hpp"
#include "OrvantaKit/describer/ModelProvisioningError.hpp"
#include "tests/support/RecordingLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using namespace orvanta;
using ::testing::ElementsAre;
using State = ModelProvisioner::State;

namespace {

const char* const downloading =
    "Downloading the description model, about three gigabytes. I will announce progress.";

// Answers the status check and plays a scripted download.
class FakeModelDaemon : public ModelDaemonManaging {
  public:
    // By default the status check reports the models incomplete, so prepare goes on to download,
    // and the download then reports them complete. Tests flip complete on either result to change
    // the path.
    ModelStatus status{true, {}, false, std::nullopt};
    ModelStatus downloadResult{true, {}, true, std::nullopt};
    std::vector<ModelDownloadProgress> progressSteps;
    // While this is set, every status check throws a daemon error. Resetting it lets the next
    // prepare get through the check.
    std::optional<std::string> failure; // thrown by the status check
    // Runs after every progress step and before the result is returned, so a test can hold the
    // download open at a known percent.
    std::function<void()> duringDownload;
    // The last handler the provisioner passed in, kept so a test can call it after prepare has
    // returned.
    ModelDownloadProgressHandler keptProgress;
    int statusCalls = 0;
    int downloadCalls = 0;

    ModelStatus modelsStatus(const std::filesystem::path&) override {
        ++statusCalls;
        if (failure)
            throw ModelProvisioningError::daemon(*failure);
        return status;
    }
    // Counts the call, keeps the handler, replays progressSteps through it in order, runs the
    // optional hook and returns downloadResult.
    ModelStatus downloadModels(const std::filesystem::path&,
                               const ModelDownloadProgressHandler& progress) override {
        ++downloadCalls;
        keptProgress = progress;
        for (const auto& step : progressSteps)
            progress(step);
        if (duringDownload)
            duringDownload();
        return downloadResult;
    }
};

// Creating the provisioner already writes to the logs: the chosen cache folder is logged before
// any prepare.
struct Fixture {
    std::shared_ptr<FakeModelDaemon> daemon = std::make_shared<FakeModelDaemon>();
    orvanta::testing::RecordingLog spoken, log, debugLog;
    std::shared_ptr<ModelProvisioner> provisioner;

    Fixture() {
        ModelProvisioner::Options options;
        options.cacheURL = "/cache/models";
        options.log = log.function();
        options.debugLog = debugLog.function();
        provisioner = ModelProvisioner::create(daemon, options);
    }
    State prepare() { return provisioner->prepare(spoken.function()); }
};

} // namespace

TEST(ModelProvisionerRules, OverallPercentWeighsQwenSeventyAndFastvlmThirty) {
    struct Case {
        const char* model;
        int percent;
        int overall;
    };
    for (auto c : {Case{"qwen", 50, 35}, Case{"fastvlm", 50, 85}, Case{"fastvlm", 0, 70},
                   Case{"qwen", 100, 70}, Case{"other", 45, 45}, Case{"qwen", 5, 4},
                   Case{"fastvlm", 5, 72}, Case{"qwen", 130, 70}, Case{"other", 130, 100},
                   Case{"fastvlm", -5, 70}, Case{"other", -5, 0}})
        EXPECT_EQ(ModelProvisioner::overallPercent({c.model, c.percent, 0}), c.overall)
            << c.model << " " << c.percent;
}

// Only the highest multiple of 20 newly reached is spoken. Going from 10 to 65 says 60 and skips
// 20 and 40. Going from 40 to 45, or staying at 100, reaches no new multiple and says nothing.
// Going from 90 to 130 is clamped and says 100.
TEST(ModelProvisionerRules, MilestonesAreTwentyPercentStepsSpokenOnce) {
    struct Case {
        int previous, percent;
        std::optional<std::string> text;
    };
    auto say = [](int n) {
        return "Downloading description models: " + std::to_string(n) + " percent.";
    };
    for (const auto& c :
         {Case{10, 25, say(20)}, Case{25, 45, say(40)}, Case{10, 65, say(60)},
          Case{99, 100, say(100)}, Case{100, 100, std::nullopt}, Case{0, 19, std::nullopt},
          Case{40, 45, std::nullopt}, Case{0, 0, std::nullopt}, Case{90, 130, say(100)}})
        EXPECT_EQ(ModelProvisioner::milestoneAnnouncement(c.previous, c.percent), c.text)
            << c.previous << " -> " << c.percent;
}

// The lists are tried as disk, then folder, then network. The seventh message names disk,
// connection and permission all at once, yet gets the disk sentence. A message that matches no
// list gets the generic retry sentence.
TEST(ModelProvisionerRules, FailuresAreExplainedByTheFirstMatchingList) {
    const std::string disk =
        "Not enough disk space to download the description models. About 5 gigabytes are needed.";
    const std::string folder = "Orvanta could not write to its models folder.";
    const std::string network = "Could not reach the model server. Check your internet connection "
                                "and try again from the Orvanta menu.";
    const std::string generic =
        "Description model download failed. Choose Download Description Models to retry.";
    std::vector<std::pair<std::string, std::string>> cases = {
        {"[Errno 28] No space left on device", disk},
        {"not enough disk space for the description models", disk},
        {"Errno 13: Permission denied", folder},
        {"[Errno 1] Operation not permitted: '/sys/x'", folder},
        {"SSL: CERTIFICATE_VERIFY_FAILED", network},
        {"connection to 127.0.0.1:9 failed: [Errno 111] Connection refused", network},
        {"Disk full while the connection was up: permission denied", disk},
        {"daemon path is not resolved", generic},
        {"checksum mismatch for model.gguf", generic},
    };
    for (const auto& [message, sentence] : cases)
        EXPECT_EQ(ModelProvisioningError::spokenExplanation(message), sentence) << message;
}

// The exists predicate is injected, so no real filesystem is touched. An injected path wins even
// when the developer folder exists. The developer folder is used only when the predicate accepts
// it. Otherwise the default folder is used, with the applicationSupport source.
TEST(ModelProvisionerCache, InjectedWinsThenAnExistingDeveloperFolderThenTheDefault) {
    auto exists = [](const std::filesystem::path& path) { return path == "/dev-cache"; };
    using Source = ModelProvisioner::CacheSource;
    EXPECT_EQ(ModelProvisioner::resolveCacheURL("/injected", "/dev-cache", "/default", exists),
              std::make_pair(std::filesystem::path("/injected"), Source::injected));
    EXPECT_EQ(ModelProvisioner::resolveCacheURL(std::nullopt, "/dev-cache", "/default", exists),
              std::make_pair(std::filesystem::path("/dev-cache"), Source::developer));
    EXPECT_EQ(ModelProvisioner::resolveCacheURL(std::nullopt, "/missing", "/default", exists),
              std::make_pair(std::filesystem::path("/default"), Source::applicationSupport));
    EXPECT_EQ(ModelProvisioner::defaultCacheURL().filename(), "models");
}

// The same resolution line goes to both the log and the debug log.
TEST(ModelProvisionerCache, TheChosenFolderIsLogged) {
    Fixture fixture;
    const std::string line = "Model cache resolved from injected cache: /cache/models";
    EXPECT_THAT(fixture.log.lines(), ElementsAre(line));
    EXPECT_THAT(fixture.debugLog.lines(), ElementsAre(line));
}

TEST(ModelProvisionerPrepare, ModelsCompleteAtTheFirstCheckNeedNoDownload) {
    Fixture fixture;
    fixture.daemon->status.complete = true;
    // Before any prepare, availability reads as downloading at 0 percent. After ready, both
    // availability and the busy response are empty.
    EXPECT_EQ(fixture.provisioner->availabilityMessage(),
              "Description models are still downloading, 0 percent.");

    EXPECT_EQ(fixture.prepare(), State::ready());

    EXPECT_THAT(fixture.spoken.lines(), ElementsAre("Description models are ready."));
    EXPECT_EQ(fixture.daemon->downloadCalls, 0);
    EXPECT_EQ(fixture.log.lines().back(), "Description models are ready in /cache/models");
    EXPECT_EQ(fixture.provisioner->availabilityMessage(), std::nullopt);
    EXPECT_EQ(fixture.provisioner->responseWhileBusy(), std::nullopt);
}

TEST(ModelProvisionerPrepare, ADownloadSpeaksEachMilestoneOnceInOrder) {
    Fixture fixture;
    // Overall values: qwen 30 is 21 and says 20; qwen 31 is 22 and says nothing; qwen 60 is 42 and
    // says 40; qwen 100 is 70 and says 60; fastvlm 0 is 70 and says nothing; fastvlm 50 is 85 and
    // says 80. The stray qwen 10 is 7, below what was reached, and says nothing. fastvlm 100 says
    // 100.
    fixture.daemon->progressSteps = {{"qwen", 0, 0},     {"qwen", 30, 1},  {"qwen", 31, 2},
                                     {"qwen", 60, 3},    {"qwen", 100, 4}, {"fastvlm", 0, 0},
                                     {"fastvlm", 50, 1}, {"qwen", 10, 9},  {"fastvlm", 100, 2}};

    EXPECT_EQ(fixture.prepare(), State::ready());

    EXPECT_THAT(fixture.spoken.lines(),
                ElementsAre(downloading, "Downloading description models: 20 percent.",
                            "Downloading description models: 40 percent.",
                            "Downloading description models: 60 percent.",
                            "Downloading description models: 80 percent.",
                            "Downloading description models: 100 percent.",
                            "Description models downloaded and ready."));
}

TEST(ModelProvisionerPrepare, AnOkButIncompleteDownloadFails) {
    Fixture fixture;
    fixture.daemon->downloadResult.complete = false;

    // A download whose result comes back without complete set is a failure. It gets the generic
    // spoken sentence, the unavailable availability message and a failure line in both logs.
    EXPECT_EQ(fixture.prepare(), State::failed("models are still incomplete"));

    EXPECT_EQ(fixture.spoken.lines().back(),
              "Description model download failed. Choose Download Description Models to retry.");
    EXPECT_EQ(fixture.provisioner->availabilityMessage(),
              "Description models are unavailable. Choose Download Description Models to retry.");
    EXPECT_EQ(fixture.debugLog.lines().back(),
              "Model provisioning failed: models are still incomplete");
    EXPECT_EQ(fixture.log.lines().back(), "Model provisioning failed: models are still incomplete");
}

TEST(ModelProvisionerPrepare, AFailureIsExplainedAndTheNextPrepareStartsOver) {
    Fixture fixture;
    // The Errno 28 text inside the daemon error selects the disk sentence.
    fixture.daemon->failure = "download_models failed with exit status 1. Daemon stderr: OSError: "
                              "[Errno 28] No space left on device";

    EXPECT_EQ(fixture.prepare().kind, State::Kind::failed);
    EXPECT_EQ(fixture.spoken.lines().back(), "Not enough disk space to download the description "
                                             "models. About 5 gigabytes are needed.");

    fixture.daemon->failure.reset();
    fixture.daemon->status.complete = true;
    EXPECT_EQ(fixture.prepare(), State::ready());
    // Two status calls show that the second prepare checks again, instead of reusing the failed
    // state.
    EXPECT_EQ(fixture.daemon->statusCalls, 2);
}

TEST(ModelProvisionerPrepare, APrepareDuringADownloadOnlyAnswersWithTheBusyMessage) {
    Fixture fixture;
    std::promise<void> reached, release;
    fixture.daemon->progressSteps = {{"qwen", 50, 1}};
    // The first prepare stops inside the download after qwen 50, which is overall 35. reached
    // tells the main thread it is there, and release lets it finish. The hook runs only once, so
    // each promise is set only once.
    fixture.daemon->duringDownload = [&] {
        reached.set_value();
        release.get_future().wait();
    };
    std::thread first([&] { fixture.prepare(); });
    reached.get_future().wait();

    orvanta::testing::RecordingLog second;
    // The second prepare returns at once with the current percent and speaks only the busy
    // sentence. downloadCalls stays 1, so it never reached the daemon.
    EXPECT_EQ(fixture.provisioner->prepare(second.function()), State::provisioning(35));
    EXPECT_THAT(second.lines(),
                ElementsAre("Description models are still downloading, 35 percent."));
    EXPECT_EQ(fixture.provisioner->responseWhileBusy(),
              "Description models are still downloading, 35 percent.");
    EXPECT_EQ(fixture.provisioner->availabilityMessage(),
              "Description models are still downloading, 35 percent.");

    release.set_value();
    first.join();
    EXPECT_EQ(fixture.daemon->downloadCalls, 1);
    EXPECT_EQ(fixture.provisioner->state(), State::ready());
}

// The handler copy outlives the provisioner. Calling it afterwards must speak nothing and must not
// crash.
TEST(ModelProvisionerPrepare, ProgressArrivingAfterTheProvisionerIsGoneIsIgnored) {
    Fixture fixture;
    fixture.prepare();
    auto progress = fixture.daemon->keptProgress;
    auto spokenBefore = fixture.spoken.lines().size();
    fixture.provisioner.reset();

    progress({"fastvlm", 100, 1});

    EXPECT_EQ(fixture.spoken.lines().size(), spokenBefore);
}

TEST(ModelProvisionerRules, BusyMessageOutsideADownloadHasNoPercent) {
    // Any state other than provisioning gives the busy sentence without a percent.
    EXPECT_EQ(ModelProvisioner::busyMessage(State::ready()),
              "Description models are still downloading.");
    EXPECT_EQ(ModelProvisioner::busyMessage(State::provisioning(7)),
              "Description models are still downloading, 7 percent.");
}
