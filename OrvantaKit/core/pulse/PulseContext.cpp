#include "OrvantaKit/core/pulse/PulseContext.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <optional>

namespace orvanta {
namespace {

constexpr double firstReconnectDelaySeconds = 0.1;
constexpr double longestReconnectDelaySeconds = 1.0;

timeval wallClockAfter(double seconds) {
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(seconds * PA_USEC_PER_SEC));
    return when;
}

struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

void deadlinePassed(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

} // namespace

std::shared_ptr<PulseContext> PulseContext::connect(const std::string& applicationName) {
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        throw PulseConnectionError("the PulseAudio main loop could not be created");
    auto connection = std::make_shared<PulseContext>(Passkey{}, applicationName, mainloop);
    if (pa_threaded_mainloop_start(mainloop) < 0)
        throw PulseConnectionError("the PulseAudio main loop could not be started");
    std::optional<std::string> failure;
    connection->locked([&] {
        if (!connection->startConnecting()) {
            failure = connection->context_ ? connection->lastErrorText()
                                           : "the PulseAudio context could not be created";
            return;
        }
        bool settled = connection->waitUntil(
            [&] {
                return !PA_CONTEXT_IS_GOOD(pa_context_get_state(connection->context_)) ||
                       connection->isReady();
            },
            timeoutSeconds);
        if (!settled)
            failure = "the PulseAudio server did not answer within 5 seconds";
        else if (!connection->isReady())
            failure = connection->lastErrorText();
    });
    if (failure)
        throw PulseConnectionError(*failure);
    return connection;
}

PulseContext::PulseContext(Passkey, std::string applicationName, pa_threaded_mainloop* mainloop)
    : applicationName_(std::move(applicationName)), mainloop_(mainloop) {}

PulseContext::~PulseContext() {
    pa_threaded_mainloop_lock(mainloop_);
    listeners_.clear();
    if (reconnectEvent_)
        pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnectEvent_);
    reconnectEvent_ = nullptr;
    dropConnection();
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseContext::startConnecting() {
    wasReady_ = false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str());
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, stateCallback, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseContext::dropConnection() {
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseContext::isReady() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

void PulseContext::stateCallback(pa_context*, void* userdata) {
    static_cast<PulseContext*>(userdata)->connectionStateChanged();
}

void PulseContext::connectionStateChanged() {
    pa_threaded_mainloop_signal(mainloop_, 0);
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
        const bool reconnected = reconnectDelaySeconds_ > 0;
        wasReady_ = true;
        reconnectDelaySeconds_ = 0;
        if (reconnected) {
            for (auto& [token, listener] : listeners_)
                listener(true);
        }
        return;
    }
    if (PA_CONTEXT_IS_GOOD(state))
        return;
    // Lost (or a reconnection attempt failed). A connection that never came up the
    // first time is reported by connect() instead.
    if (!wasReady_ && reconnectDelaySeconds_ == 0)
        return;
    if (wasReady_) {
        wasReady_ = false;
        for (auto& [token, listener] : listeners_)
            listener(false);
    }
    scheduleReconnect();
}

void PulseContext::abandonConnection() {
    // The context ends at once (its state callback reports the loss and schedules the
    // reconnection) but stays in place, so calls made meanwhile fail instead of crashing.
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_context_disconnect(context_);
}

void PulseContext::scheduleReconnect() {
    if (reconnectEvent_)
        return;
    reconnectDelaySeconds_ = reconnectDelaySeconds_ == 0 ? firstReconnectDelaySeconds
                                                         : std::min(reconnectDelaySeconds_ * 2,
                                                                    longestReconnectDelaySeconds);
    timeval when = wallClockAfter(reconnectDelaySeconds_);
    reconnectEvent_ = pa_threaded_mainloop_get_api(mainloop_)->time_new(
        pa_threaded_mainloop_get_api(mainloop_), &when, reconnectDue, this);
}

void PulseContext::reconnectDue(pa_mainloop_api* api, pa_time_event* event, const timeval*,
                                void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    api->time_free(event);
    self->reconnectEvent_ = nullptr;
    // A context cannot connect twice: the old one goes, a new one takes its place.
    self->dropConnection();
    if (!self->startConnecting())
        self->scheduleReconnect();
}

void PulseContext::locked(const std::function<void()>& work) const {
    pa_threaded_mainloop_lock(mainloop_);
    try {
        work();
    } catch (...) {
        pa_threaded_mainloop_unlock(mainloop_);
        throw;
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

bool PulseContext::waitUntil(const std::function<bool()>& done, double seconds) const {
    if (done())
        return true;
    Deadline deadline{mainloop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when = wallClockAfter(seconds);
    pa_time_event* event = api->time_new(api, &when, deadlinePassed, &deadline);
    bool finished = false;
    while (!(finished = done()) && !deadline.passed)
        pa_threaded_mainloop_wait(mainloop_);
    api->time_free(event);
    return finished;
}

bool PulseContext::waitFor(pa_operation* operation) const {
    if (!operation)
        return false;
    // A lost connection cancels its operations, so only a frozen server needs the timeout.
    bool finished = waitUntil(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutSeconds);
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

void PulseContext::signal() const {
    pa_threaded_mainloop_signal(mainloop_, 0);
}

std::string PulseContext::lastErrorText() const {
    return pa_strerror(pa_context_errno(context_));
}

int PulseContext::addConnectionListener(ConnectionListener listener) {
    int token = nextListenerToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void PulseContext::removeConnectionListener(int token) {
    listeners_.erase(token);
}

} // namespace orvanta
