#include "OrvantaKit/describer/DaemonLineReader.hpp"

#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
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

std::string DaemonLineReader::Result::value() const {
    switch (status) {
    case Status::line:
        return text;
    case Status::endOfInput:
        throw DaemonProtocolError::unexpectedEOF();
    case Status::overlong:
        throw DaemonProtocolError::invalidResponse("reply line longer than 16 MiB");
    case Status::failed:
        break;
    }
    throw std::runtime_error(text);
}

std::shared_future<DaemonLineReader::Result> DaemonLineReader::readLine() {
    auto promise = std::make_shared<std::promise<Result>>();
    std::shared_future<Result> future = promise->get_future().share();
    queue_->async([this, promise] { promise->set_value(readLineOnQueue()); });
    return future;
}

std::string DaemonLineReader::takeLine(std::size_t length, std::size_t consumed) {
    std::string line = validUtf8(std::string_view(buffer_).substr(0, length));
    buffer_.erase(0, consumed);
    scanned_ = 0;
    return line;
}

DaemonLineReader::Result DaemonLineReader::readLineOnQueue() {
    using Status = Result::Status;
    if (overflowed_)
        return {Status::overlong, {}};
    char chunk[65536];
    for (;;) {
        std::size_t newline = buffer_.find('\n', scanned_);
        if (newline != std::string::npos)
            return {Status::line, takeLine(newline, newline + 1)};
        scanned_ = buffer_.size();
        if (buffer_.size() > maximumLineBytes) {
            overflowed_ = true;
            buffer_.clear();
            scanned_ = 0;
            return {Status::overlong, {}};
        }
        if (closed_)
            return {Status::endOfInput, {}};

        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return {Status::failed, std::string("poll: ") + std::strerror(errno)};
        }
        if (fds[1].revents != 0)
            return {Status::endOfInput, {}};

        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return {Status::failed, std::string("read: ") + std::strerror(errno)};
        }
        if (count == 0) {
            if (buffer_.empty())
                return {Status::endOfInput, {}};
            return {Status::line, takeLine(buffer_.size(), buffer_.size())};
        }
        buffer_.append(chunk, std::size_t(count));
    }
}

} // namespace orvanta
