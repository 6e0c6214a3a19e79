#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/usage/UsageUploader.hpp"
#include "OrvantaKit/usage/curl/CurlUsageTransport.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"
#include "tests/usage/e2e/TestHttpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::TestHttpServer;

// A store, settings with consent granted, and a server answering `status`.
struct Upload {
    testing::TempDirectory temp;
    std::shared_ptr<UsageMetrics> metrics =
        std::make_shared<UsageMetrics>([] { return UsageSystemInfo{}; }, temp / "usage",
                                       [] { return 1741083072.0; }, [] { return "1.2"; });
    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::shared_ptr<UsageConsentStore> consent = std::make_shared<UsageConsentStore>(settings);
    std::atomic<int> status{204};
    std::function<void()> whileInFlight = [] {};
    TestHttpServer server{[this](const TestHttpServer::Request&) {
        whileInFlight();
        return status.load();
    }};
    UsageUploader uploader{metrics, consent, settings,
                           [] { return std::make_unique<CurlUsageTransport>(); }};

    Upload() {
        // The requests go straight to 127.0.0.1, whatever proxy the machine has.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        consent->setConsent(UsageConsent::granted);
        settings->setString(UsageUploader::uploadURLDefaultsKey, server.url("/v1/usage"));
    }
    std::string pendingText() const {
        return testing::readFileText(metrics->directory() / UsageMetrics::pendingFileName);
    }
    std::string uploadedText() const {
        return testing::readFileText(metrics->directory() / UsageMetrics::uploadedFileName);
    }
};

TEST(UsageUploader, AcceptedUploadSendsThePendingLinesAndMovesThem) {
    Upload upload;
    upload.metrics->recordSessionStart();
    upload.metrics->recordDescribeRequested(UsageDescribeSource::manual);
    for (int i = 0; i < 20; ++i) // over 1 KiB, where curl would add "Expect: 100-continue"
        upload.metrics->recordQuestionAsked();
    const std::string lines = upload.pendingText();
    ASSERT_GT(lines.size(), 1024u);

    EXPECT_TRUE(upload.uploader.uploadPendingIfAllowed());
    auto requests = upload.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/usage");
    EXPECT_EQ(requests[0].body, lines);
    std::map<std::string, std::string> headers(requests[0].headers.begin(),
                                               requests[0].headers.end());
    EXPECT_EQ(headers.size(), requests[0].headers.size());
    // Host and Content-Length belong to HTTP itself; the only header of our own is the type.
    EXPECT_EQ(headers, (std::map<std::string, std::string>{
                           {"host", "127.0.0.1:" + std::to_string(upload.server.port())},
                           {"content-type", "application/x-ndjson"},
                           {"content-length", std::to_string(lines.size())}}));
    EXPECT_EQ(upload.pendingText(), "");
    EXPECT_EQ(upload.uploadedText(), lines);

    // Nothing pending: no second request.
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_EQ(upload.server.requests().size(), 1u);
}

TEST(UsageUploader, RefusedResponsesLeaveEventsPendingAndTheyAreSentInFullNextTime) {
    for (int status : {500, 301, 404, 199}) {
        Upload upload;
        upload.status = status;
        upload.metrics->recordSessionStart();
        upload.metrics->recordQuestionAsked();
        const std::string before = upload.pendingText();

        EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed()) << status;
        ASSERT_EQ(upload.server.requests().size(), 1u) << "redirects are not followed";
        EXPECT_EQ(upload.pendingText(), before);
        EXPECT_FALSE(fs::exists(upload.metrics->directory() / UsageMetrics::uploadedFileName));

        upload.metrics->recordErrorOccurred(UsageErrorKind::other);
        upload.status = 200;
        const std::string all = upload.pendingText();
        EXPECT_TRUE(upload.uploader.uploadPendingIfAllowed());
        ASSERT_EQ(upload.server.requests().size(), 2u);
        EXPECT_EQ(upload.server.requests()[1].body, all);
        EXPECT_EQ(upload.uploadedText(), all);
    }
}

TEST(UsageUploader, EventRecordedWhileTheRequestIsInFlightStaysPending) {
    Upload upload;
    upload.metrics->recordQuestionAsked();
    const std::string sent = upload.pendingText();
    // Equal to the sent event (same second, same kind): only one copy may move.
    upload.whileInFlight = [&] { upload.metrics->recordQuestionAsked(); };
    EXPECT_TRUE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_EQ(upload.server.requests().at(0).body, sent);
    EXPECT_EQ(upload.uploadedText(), sent);
    EXPECT_EQ(upload.pendingText(), sent);

    upload.whileInFlight = [&] { upload.metrics->recordSessionEnd(3); };
    EXPECT_TRUE(upload.uploader.uploadPendingIfAllowed());
    auto pending = upload.metrics->pendingEvents();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, UsageEventKind::sessionEnd);
}

TEST(UsageUploader, NoRequestWithoutConsentOrUsableAddress) {
    struct Case {
        UsageConsent consent;
        std::optional<std::string> address; // "PORT" becomes the server's port
    };
    const std::vector<Case> cases = {
        {UsageConsent::unasked, "http://127.0.0.1:PORT/u"},
        {UsageConsent::declined, "http://127.0.0.1:PORT/u"},
        {UsageConsent::granted, std::nullopt},
        {UsageConsent::granted, "ftp://127.0.0.1:PORT/u"},
        {UsageConsent::granted, "127.0.0.1:PORT/u"},
        {UsageConsent::granted, "not a url"},
        {UsageConsent::granted, ""},
        // curl would turn these into an Authorization header.
        {UsageConsent::granted, "http://user:secret@127.0.0.1:PORT/u"},
        {UsageConsent::granted, "http://user@127.0.0.1:PORT/u"},
        {UsageConsent::granted, "http://:secret@127.0.0.1:PORT/u"},
    };
    for (const auto& c : cases) {
        Upload upload;
        upload.metrics->recordSessionStart();
        upload.consent->setConsent(c.consent);
        upload.settings->remove(UsageUploader::uploadURLDefaultsKey);
        if (c.address) {
            std::string address = *c.address;
            if (auto at = address.find("PORT"); at != std::string::npos)
                address.replace(at, 4, std::to_string(upload.server.port()));
            upload.settings->setString(UsageUploader::uploadURLDefaultsKey, address);
        }
        const std::string before = upload.pendingText();
        EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed()) << c.address.value_or("(none)");
        EXPECT_TRUE(upload.server.requests().empty()) << c.address.value_or("(none)");
        EXPECT_EQ(upload.pendingText(), before);
    }
}

TEST(UsageUploader, SchemeIsComparedInLowerCase) {
    Upload upload;
    upload.metrics->recordSessionStart();
    upload.settings->setString(UsageUploader::uploadURLDefaultsKey,
                               "HTTP://127.0.0.1:" + std::to_string(upload.server.port()) + "/u");
    EXPECT_TRUE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_EQ(upload.server.requests().size(), 1u);

    for (const char* accepted : {"https://example.org/u", "HTTPS://example.org", "Http://h:1/"})
        EXPECT_TRUE(UsageUploader::acceptedUploadURL(accepted)) << accepted;
    for (const char* refused : {"ftp://example.org/u", "file:///etc/passwd", "example.org/u",
                                "https//example.org", "mailto:a@example.org"})
        EXPECT_FALSE(UsageUploader::acceptedUploadURL(refused)) << refused;
}

TEST(UsageUploader, AnAddressWithCredentialsIsRefusedWithItsReasonAndLoggedOnce) {
    Upload upload;
    upload.metrics->recordSessionStart();
    std::vector<std::string> logged;
    upload.uploader.setDebugLog([&](const std::string& line) { logged.push_back(line); });
    std::string address = "http://user:secret@127.0.0.1:" + std::to_string(upload.server.port());
    upload.settings->setString(UsageUploader::uploadURLDefaultsKey, address);
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_TRUE(upload.server.requests().empty());
    EXPECT_EQ(logged,
              std::vector<std::string>{"usageUpload refused: the address holds credentials"});
    EXPECT_EQ(UsageUploader::uploadURLRefusal(address),
              "the upload address holds a user name or password, which Orvanta does not send");
    EXPECT_EQ(UsageUploader::uploadURLRefusal("ftp://h/"),
              "the upload address is not an http or https address");
    EXPECT_FALSE(UsageUploader::uploadURLRefusal("https://example.org/u"));
}

TEST(UsageUploader, TheUploadCommandSaysWhyAnAddressIsRefused) {
    testing::TempDirectory home;
    std::filesystem::create_directories(home / "config/orvanta");
    std::ofstream(home / "config/orvanta/settings.json") << R"({"orvanta.usage.consent": "granted",
               "orvanta.usage.uploadURL": "https://me:secret@example.org/usage"})";
    ChildProcess::Options options{
        .executable = orvanta::test::binaryDir() + "/Orvanta/orvanta",
        .arguments = {"usage", "upload"},
        .extraEnvironment = {{"XDG_CONFIG_HOME", (home / "config").string()},
                             {"XDG_DATA_HOME", (home / "data").string()}},
        .pipeStdin = false,
        .pipeStdout = true,
        .pipeStderr = false};
    ChildProcess command(options);
    std::string output;
    char buffer[1024];
    for (ssize_t count; (count = ::read(command.stdoutFd(), buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(count));
    EXPECT_EQ(ChildProcess::exitCode(command.wait()), 1);
    EXPECT_EQ(output, "No usage events were sent: the upload address holds a user name or "
                      "password, which Orvanta does not send.\n");
}

TEST(UsageUploader, EmptyOrMissingPendingFileMakesNoRequest) {
    Upload upload;
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    fs::create_directories(upload.metrics->directory());
    std::ofstream(upload.metrics->directory() / UsageMetrics::pendingFileName) << "\n\ngarbage\n";
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_TRUE(upload.server.requests().empty());
}

TEST(UsageUploader, UnreachableServerLeavesEventsPending) {
    Upload upload;
    int closedPort = 0;
    {
        TestHttpServer gone{[](const TestHttpServer::Request&) { return 204; }};
        closedPort = gone.port();
    }
    upload.settings->setString(UsageUploader::uploadURLDefaultsKey,
                               "http://127.0.0.1:" + std::to_string(closedPort) + "/u");
    upload.metrics->recordSessionStart();
    const std::string before = upload.pendingText();
    EXPECT_FALSE(upload.uploader.uploadPendingIfAllowed());
    EXPECT_EQ(upload.pendingText(), before);
}

TEST(UsageConsentStore, ReadsOnlyTheExactTexts) {
    auto settings = SettingsStore::inMemory();
    UsageConsentStore store(settings);
    EXPECT_EQ(store.consent(), UsageConsent::unasked);
    store.setConsent(UsageConsent::declined);
    EXPECT_EQ(settings->stringValue("orvanta.usage.consent"), "declined");
    EXPECT_EQ(store.consent(), UsageConsent::declined);
    store.setConsent(UsageConsent::granted);
    EXPECT_EQ(store.consent(), UsageConsent::granted);
    settings->setString(UsageConsentStore::defaultsKey, "Granted");
    EXPECT_EQ(store.consent(), UsageConsent::unasked);
    settings->setBool(UsageConsentStore::defaultsKey, true);
    EXPECT_EQ(store.consent(), UsageConsent::unasked);
}

} // namespace
} // namespace orvanta
