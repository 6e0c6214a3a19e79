#include "OrvantaKit/speech/pulse/PulseContext.hpp"

#include <pulse/pulseaudio.h>

namespace orvanta {
namespace {

void contextStateChanged(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

} // namespace

std::shared_ptr<PulseContext> PulseContext::connect(const std::string& applicationName) {
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        throw PulseConnectionError("the PulseAudio main loop could not be created");
    pa_context* context =
        pa_context_new(pa_threaded_mainloop_get_api(mainloop), applicationName.c_str());
    if (!context) {
        pa_threaded_mainloop_free(mainloop);
        throw PulseConnectionError("the PulseAudio context could not be created");
    }
    pa_context_set_state_callback(context, contextStateChanged, mainloop);

    std::string failure;
    pa_threaded_mainloop_lock(mainloop);
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        failure = "the PulseAudio main loop could not be started";
    } else if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failure = pa_strerror(pa_context_errno(context));
    } else {
        while (true) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                failure = pa_strerror(pa_context_errno(context));
                break;
            }
            pa_threaded_mainloop_wait(mainloop);
        }
    }
    if (!failure.empty()) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        throw PulseConnectionError(failure);
    }
    pa_threaded_mainloop_unlock(mainloop);
    return std::make_shared<PulseContext>(PrivateTag{}, mainloop, context);
}

PulseContext::PulseContext(PrivateTag, pa_threaded_mainloop* mainloop, pa_context* context)
    : mainloop_(mainloop), context_(context) {}

PulseContext::~PulseContext() {
    pa_threaded_mainloop_lock(mainloop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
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

void PulseContext::waitFor(pa_operation* operation) const {
    if (!operation)
        return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(mainloop_);
    pa_operation_unref(operation);
}

void PulseContext::signal() const {
    pa_threaded_mainloop_signal(mainloop_, 0);
}

std::string PulseContext::lastErrorText() const {
    return pa_strerror(pa_context_errno(context_));
}

} // namespace orvanta
