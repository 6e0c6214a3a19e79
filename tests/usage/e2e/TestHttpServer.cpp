#include "tests/usage/e2e/TestHttpServer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::testing {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

bool readMore(int connection, std::string& buffer) {
    char chunk[4096];
    ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
    if (count <= 0)
        return false;
    buffer.append(chunk, static_cast<std::size_t>(count));
    return true;
}

} // namespace

TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int pipeEnds[2];
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("test HTTP server could not listen on 127.0.0.1");
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
    char stop = 's';
    (void)!::write(wakeWrite_, &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string TestHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        ::close(connection);
    }
}

void TestHttpServer::handle(int connection) {
    std::string buffer;
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(connection, buffer))
            return;

    Request request;
    std::size_t lineEnd = buffer.find("\r\n");
    std::string requestLine = buffer.substr(0, lineEnd);
    request.method = requestLine.substr(0, requestLine.find(' '));
    std::size_t targetStart = request.method.size() + 1;
    request.target = requestLine.substr(targetStart, requestLine.rfind(' ') - targetStart);
    std::size_t contentLength = 0;
    for (std::size_t at = lineEnd + 2; at < headerEnd;) {
        std::size_t end = buffer.find("\r\n", at);
        std::string line = buffer.substr(at, end - at);
        std::size_t colon = line.find(':');
        std::string name = lowered(line.substr(0, colon));
        std::string value = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
        if (name == "content-length")
            contentLength = std::stoul(value);
        request.headers.emplace_back(name, value);
        at = end + 2;
    }
    request.body = buffer.substr(headerEnd + 4);
    while (request.body.size() < contentLength)
        if (!readMore(connection, request.body))
            return;

    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    int status = handler_(request);
    std::string response = "HTTP/1.1 " + std::to_string(status) + " Test\r\n";
    if (status >= 300 && status < 400)
        response += "Location: " + url("/moved") + "\r\n";
    response += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    ::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
}

} // namespace orvanta::testing
