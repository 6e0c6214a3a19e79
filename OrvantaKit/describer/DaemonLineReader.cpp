#include "OrvantaKit/describer/DaemonLineReader.hpp"

#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace orvanta {
namespace {

std::string validUtf8(std::string_view bytes) {
    // ICU's conversion replaces ill-formed sequences with U+FFFD.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

DaemonLineReader::DaemonLineReader(int fd) {
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int wake[2];
    if (fd_ < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        if (fd_ >= 0)
            ::close(fd_);
        throw std::system_error(error, std::generic_category(), "daemon reply pipe");
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    queue_ = std::make_unique<SerialQueue>("Orvanta.DaemonLineReader");
}

DaemonLineReader::~DaemonLineReader() {
    close();
    queue_.reset(); // runs the pending reads, which now fail at once, and joins
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void DaemonLineReader::close() {
    if (!closed_.exchange(true)) {
        char byte = 1;
        [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
    }
}

std::shared_future<std::string> DaemonLineReader::readLine() {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> future = promise->get_future().share();
    queue_->async([this, promise] {
        try {
            promise->set_value(readLineOnQueue());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

std::string DaemonLineReader::takeLine(std::size_t length, std::size_t consumed) {
    std::string line = validUtf8(std::string_view(buffer_).substr(0, length));
    buffer_.erase(0, consumed);
    scanned_ = 0;
    return line;
}

std::string DaemonLineReader::readLineOnQueue() {
    if (overflowed_)
        throw DaemonProtocolError::invalidResponse("reply line longer than 16 MiB");
    char chunk[65536];
    for (;;) {
        std::size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos)
            return takeLine(newline, newline + 1);
        scanned_ = buffer_.size();
        if (buffer_.size() > maximumLineBytes) {
            overflowed_ = true;
            buffer_.clear();
            scanned_ = 0;
            throw DaemonProtocolError::invalidResponse("reply line longer than 16 MiB");
        }
        if (closed_)
            throw DaemonProtocolError::unexpectedEOF();

        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds[1].revents != 0)
            throw DaemonProtocolError::unexpectedEOF();

        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (count == 0) {
            if (buffer_.empty())
                throw DaemonProtocolError::unexpectedEOF();
            return takeLine(buffer_.size(), buffer_.size());
        }
        buffer_.append(chunk, std::size_t(count));
    }
}

} // namespace orvanta
