/*
 * Reports watch and permission events as "orvanta: " lines on the given stream. A mutex makes
 * concurrent calls write whole lines. There are no windows to activate, and every restart prompt
 * is answered with no.
 */
#include "Orvanta/cli/ConsolePresenter.hpp"

#include <ostream>

namespace orvanta::cli {

ConsolePresenter::ConsolePresenter(std::ostream& status, std::function<void()> terminate)
    : status_(status), terminate_(std::move(terminate)) {}

void ConsolePresenter::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    // std::endl flushes, so each status line appears at once even on a buffered stream.
    status_ << "orvanta: " << text << std::endl;
}

void ConsolePresenter::watchStateChanged(const WatchCoordinator::State& state) {
    using Kind = WatchCoordinator::State::Kind;
    switch (state.kind()) {
    case Kind::idle:
        line("idle");
        break;
    case Kind::watching:
        line("watching " + state.target()->menuTitle());
        break;
    case Kind::describing:
        line("describing");
        break;
    }
    // The hook runs after line has returned, so the lock is no longer held.
    if (onStateChange)
        onStateChange(state);
}

void ConsolePresenter::permissionPollingChanged(bool isPolling) {
    line(isPolling ? "waiting for screen capture permission"
                   : "no longer waiting for screen capture permission");
}

void ConsolePresenter::presentRestartFailureAlert(const std::string& message) {
    line("Orvanta could not restart: " + message);
}

void ConsolePresenter::terminateApplication() {
    if (terminate_)
        terminate_();
}

bool ConsolePresenter::presentRestartPrompt() {
    line("screen capture permission granted; restart Orvanta to use it");
    // Returning false declines the restart, since a headless run has no one to confirm it.
    return false;
}

} // namespace orvanta::cli
