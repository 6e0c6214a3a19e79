#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks. It serves one
// connection at a time, keeps every request, and answers each with the status its
// handler returns (a 3xx carries a Location header) and an empty body.
class TestHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;
        // Header names in lower case, in arrival order.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    using Handler = std::function<int(const Request&)>;

    explicit TestHttpServer(Handler handler);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;

  private:
    void serve();
    void handle(int connection);

    Handler handler_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace orvanta::testing
