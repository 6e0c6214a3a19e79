#pragma once

#include "OrvantaKit/core/SerialQueue.hpp"

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <string>

namespace orvanta {

// Reads newline-terminated reply lines off the daemon's output pipe. Each read is a
// work item on the reader's own serial queue, so reads finish in the order asked and
// each takes exactly one line. A read abandoned by its waiter still takes the next line.
class DaemonLineReader {
  public:
    // A reply longer than this is refused rather than buffered without bound.
    static constexpr std::size_t maximumLineBytes = 16u * 1024u * 1024u;

    // Reads from a duplicate of `fd`; the caller keeps its own descriptor.
    explicit DaemonLineReader(int fd);
    // Wakes a blocked read, waits for the queue to finish and closes the descriptor.
    ~DaemonLineReader();
    DaemonLineReader(const DaemonLineReader&) = delete;
    DaemonLineReader& operator=(const DaemonLineReader&) = delete;

    // One read's outcome. Failures travel as values and become exceptions on the
    // waiting thread, so no exception object is shared between threads.
    struct Result {
        enum class Status { line, endOfInput, overlong, failed };
        Status status = Status::line;
        std::string text; // the line, or the system's text for `failed`

        // The line; throws DaemonProtocolError unexpectedEOF (end of input, or after
        // close()), invalidResponse (an over-long line) or std::runtime_error.
        std::string value() const;
    };

    // The next line without its line feed (UTF-8, invalid sequences replaced by U+FFFD).
    std::shared_future<Result> readLine();

    // Makes pending and later reads fail with unexpectedEOF.
    void close();

  private:
    Result readLineOnQueue();
    std::string takeLine(std::size_t length, std::size_t consumed);

    int fd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> closed_{false};
    bool overflowed_ = false; // on the queue only
    std::string buffer_;      // on the queue only
    std::size_t scanned_ = 0; // bytes of buffer_ known to hold no line feed
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace orvanta
