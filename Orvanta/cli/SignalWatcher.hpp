#pragma once

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include <csignal>

namespace orvanta::cli {

// Turns SIGINT/SIGTERM (or the given signals) into a call of `handler` on a thread of
// its own, through a pipe the signal handler writes to. Restores the previous handlers
// when it goes. One at a time per process.
class SignalWatcher {
  public:
    SignalWatcher(std::initializer_list<int> signals, std::function<void(int signal)> handler);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    struct Previous {
        int signal;
        struct sigaction action;
    };
    std::vector<Previous> previous_;
    std::thread reader_;
};

} // namespace orvanta::cli
