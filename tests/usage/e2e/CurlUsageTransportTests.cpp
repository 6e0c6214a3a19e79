#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/usage/curl/CurlUsageTransport.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace orvanta {
namespace {

constexpr const char* openssl = "/usr/bin/openssl";

int run(const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.executable = openssl;
    options.arguments = arguments;
    options.pipeStdin = false;
    options.pipeStdout = false;
    ChildProcess child(options);
    return ChildProcess::exitCode(child.wait());
}

// Reads the child's output until a line starting with `prefix`; the rest of that line,
// or empty when none comes within ten seconds.
std::string lineAfter(int fd, const std::string& prefix) {
    std::string buffer;
    char c;
    pollfd readable{fd, POLLIN, 0};
    while (::poll(&readable, 1, 10000) == 1 && ::read(fd, &c, 1) == 1) {
        if (c != '\n') {
            buffer += c;
            continue;
        }
        if (buffer.rfind(prefix, 0) == 0)
            return buffer.substr(prefix.size());
        buffer.clear();
    }
    return {};
}

TEST(CurlUsageTransport, RefusesAServerWhoseCertificateIsNotTrusted) {
    if (!std::filesystem::exists(openssl))
        GTEST_SKIP() << "needs the openssl program for a local TLS server";
    testing::TempDirectory temp;
    const std::string key = (temp / "key.pem").string(), cert = (temp / "cert.pem").string();
    ASSERT_EQ(run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);

    ChildProcess::Options options;
    options.executable = openssl;
    options.arguments = {"s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"};
    options.pipeStdin = true;
    ChildProcess server(options);
    const std::string address = lineAfter(server.stdoutFd(), "ACCEPT ");
    ASSERT_FALSE(address.empty());

    CurlUsageTransport transport;
    try {
        transport.postJSONLines("{}\n", "https://" + address + "/usage");
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const UsageTransportError& error) {
        EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
    }
    server.signal(SIGTERM);
    server.wait();
}

} // namespace
} // namespace orvanta
