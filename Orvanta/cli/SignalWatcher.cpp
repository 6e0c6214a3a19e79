/*
 * The installed signal handler writes the signal number as one byte to a process-wide pipe, and a
 * reader thread turns each byte into a call of the handler. The destructor restores the earlier
 * handlers, wakes the reader with a zero byte, joins it and closes the pipe.
 */
#include "Orvanta/cli/SignalWatcher.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvanta::cli {
namespace {

// The write end, for the signal handler; only async-signal-safe calls happen there.
int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    // write may change errno, which the interrupted code could be reading, so it is saved and
    // restored.
    const int saved = errno;
    // Zero is never a signal number, which leaves it free as the stop byte.
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> signals,
                             std::function<void(int signal)> handler) {
    // If the pipe cannot be made, no thread starts and no handler is installed, so signals keep
    // their earlier behaviour.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    reader_ = std::thread([handler = std::move(handler), readEnd = signalPipe[0]] {
        unsigned char byte = 0;
        for (;;) {
            ssize_t count = ::read(readEnd, &byte, 1);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0 || byte == 0) // closed, or the destructor's wake-up
                return;
            handler(byte);
        }
    });
    for (int signal : signals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Previous previous{signal, {}};
        if (::sigaction(signal, &action, &previous.action) == 0)
            previous_.push_back(previous);
    }
}

SignalWatcher::~SignalWatcher() {
    // The handlers are restored first, so no new signal byte is written after the stop byte.
    for (const Previous& previous : previous_)
        ::sigaction(previous.signal, &previous.action, nullptr);
    if (signalPipe[1] >= 0) {
        const unsigned char stop = 0;
        [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &stop, 1);
    }
    if (reader_.joinable())
        reader_.join();
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace orvanta::cli
