#include "OrvantaKit/speech/pulse/PulseOutputDeviceProvider.hpp"

#include <pulse/pulseaudio.h>

namespace orvanta {

// Touched only with the main loop locked.
struct PulseOutputDeviceProvider::State {
    PulseContext* context = nullptr;
    bool subscribed = false;
    std::string defaultSinkName;
    Listener defaultListener;
    Listener listListener;
};

namespace {

struct SinkQuery {
    const PulseContext* context;
    std::vector<AudioOutputDevice> devices;
    std::optional<std::uint32_t> index;
};

void collectSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    if (eol != 0 || !info) {
        query->context->signal();
        return;
    }
    std::string name = info->name ? info->name : "";
    std::string description = info->description ? info->description : "";
    if (!name.empty() && !description.empty()) {
        query->devices.push_back({name, description});
        query->index = info->index;
    }
}

struct ServerQuery {
    const PulseContext* context;
    std::string defaultSinkName;
};

void collectServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<ServerQuery*>(userdata);
    if (info && info->default_sink_name)
        query->defaultSinkName = info->default_sink_name;
    query->context->signal();
}

void defaultSinkChecked(pa_context*, const pa_server_info* info, void* userdata) {
    auto* state = static_cast<PulseOutputDeviceProvider::State*>(userdata);
    std::string name = info && info->default_sink_name ? info->default_sink_name : "";
    if (name != state->defaultSinkName) {
        state->defaultSinkName = name;
        if (state->defaultListener)
            state->defaultListener();
    }
}

void subscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
                       void* userdata) {
    auto* state = static_cast<PulseOutputDeviceProvider::State*>(userdata);
    auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // Server events cover more than the default sink; only a changed name counts.
        if (auto* operation = pa_context_get_server_info(context, defaultSinkChecked, state))
            pa_operation_unref(operation);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
        if (state->listListener)
            state->listListener();
    }
}

pa_subscription_mask_t deviceEvents() {
    return pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
}

// On a connection made again after the server came back: the same subscription, and
// the sinks count as changed (they are the new server's).
void resubscribe(PulseOutputDeviceProvider::State& state) {
    if (!state.subscribed)
        return;
    pa_context* context = state.context->context();
    pa_context_set_subscribe_callback(context, subscriptionEvent, &state);
    if (auto* operation = pa_context_subscribe(context, deviceEvents(), nullptr, nullptr))
        pa_operation_unref(operation);
    if (auto* operation = pa_context_get_server_info(context, defaultSinkChecked, &state))
        pa_operation_unref(operation);
    if (state.listListener)
        state.listListener();
}

} // namespace

PulseOutputDeviceProvider::PulseOutputDeviceProvider(std::shared_ptr<PulseContext> context)
    : context_(std::move(context)), state_(std::make_shared<State>()) {
    state_->context = context_.get();
    context_->locked([&] {
        connectionListener_ = context_->addConnectionListener([state = state_.get()](bool ready) {
            if (ready)
                resubscribe(*state);
        });
    });
}

PulseOutputDeviceProvider::~PulseOutputDeviceProvider() {
    context_->locked([&] {
        context_->removeConnectionListener(connectionListener_);
        if (state_->subscribed)
            pa_context_set_subscribe_callback(context_->context(), nullptr, nullptr);
        state_->defaultListener = nullptr;
        state_->listListener = nullptr;
        context_->keepAlive(state_); // a default-sink query may still be under way
    });
}

std::vector<AudioOutputDevice> PulseOutputDeviceProvider::availableOutputDevices() {
    SinkQuery query{context_.get(), {}, {}};
    context_->locked([&] {
        context_->waitFor(pa_context_get_sink_info_list(context_->context(), collectSink, &query));
    });
    sortDevicesByName(query.devices);
    return query.devices;
}

std::optional<AudioOutputDevice> PulseOutputDeviceProvider::systemDefaultOutputDevice() {
    ServerQuery server{context_.get(), {}};
    SinkQuery sink{context_.get(), {}, {}};
    context_->locked([&] {
        context_->waitFor(pa_context_get_server_info(context_->context(), collectServer, &server));
        if (!server.defaultSinkName.empty())
            context_->waitFor(pa_context_get_sink_info_by_name(
                context_->context(), server.defaultSinkName.c_str(), collectSink, &sink));
    });
    if (sink.devices.empty())
        return std::nullopt;
    return sink.devices.front();
}

std::optional<std::uint32_t> PulseOutputDeviceProvider::audioObjectID(const std::string& uid) {
    SinkQuery sink{context_.get(), {}, {}};
    context_->locked([&] {
        context_->waitFor(
            pa_context_get_sink_info_by_name(context_->context(), uid.c_str(), collectSink, &sink));
    });
    if (sink.devices.empty() || sink.devices.front().uid != uid)
        return std::nullopt;
    return sink.index;
}

int PulseOutputDeviceProvider::ensureSubscribed() {
    if (state_->subscribed)
        return 0;
    ServerQuery server{context_.get(), {}};
    context_->waitFor(pa_context_get_server_info(context_->context(), collectServer, &server));
    state_->defaultSinkName = server.defaultSinkName;
    pa_context_set_subscribe_callback(context_->context(), subscriptionEvent, state_.get());
    pa_operation* operation =
        pa_context_subscribe(context_->context(), deviceEvents(), nullptr, nullptr);
    if (!operation)
        return -pa_context_errno(context_->context());
    pa_operation_unref(operation);
    state_->subscribed = true;
    return 0;
}

int PulseOutputDeviceProvider::addDefaultOutputDeviceListener(Listener listener) {
    int status = 0;
    context_->locked([&] {
        status = ensureSubscribed();
        if (status == 0)
            state_->defaultListener = std::move(listener);
    });
    return status;
}

int PulseOutputDeviceProvider::addOutputDeviceListListener(Listener listener) {
    int status = 0;
    context_->locked([&] {
        status = ensureSubscribed();
        if (status == 0)
            state_->listListener = std::move(listener);
    });
    return status;
}

void PulseOutputDeviceProvider::removeDefaultOutputDeviceListener() {
    context_->locked([&] { state_->defaultListener = nullptr; });
}

void PulseOutputDeviceProvider::removeOutputDeviceListListener() {
    context_->locked([&] { state_->listListener = nullptr; });
}

} // namespace orvanta
