#include "OrvantaKit/speech/pulse/PulseAudioOutput.hpp"

#include "OrvantaKit/speech/AudioEngine.hpp"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <optional>

namespace orvanta {

struct PulseAudioOutput::Stream {
    PulseContext* context = nullptr;
    pa_stream* stream = nullptr;
    RenderCallback render;
    std::size_t channels = 0;
    const std::function<void()>* configurationChanged = nullptr;
    bool connected = false;    // reached READY at least once
    bool corked = false;       // paused while idle
    pa_usec_t lastRequest = 0; // when the server last asked for audio
    pa_time_event* stallCheck = nullptr;
};

namespace {

constexpr double targetLatencySeconds = 0.04;
constexpr double requestSeconds = 0.01;
// A running stream the server has not asked to fill for this long belongs to a server
// that stopped working (frozen): it counts as lost.
constexpr pa_usec_t stallMicroseconds = 2 * PA_USEC_PER_SEC;
constexpr pa_usec_t stallCheckMicroseconds = PA_USEC_PER_SEC / 2;

struct SinkFormatQuery {
    const PulseContext* context;
    std::optional<pa_sample_spec> sampleSpec;
    pa_channel_map channelMap{};
    std::string name;
};

void collectSinkFormat(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkFormatQuery*>(userdata);
    if (eol != 0 || !info) {
        query->context->signal();
        return;
    }
    query->sampleSpec = info->sample_spec;
    query->channelMap = info->channel_map;
    query->name = info->name ? info->name : "";
}

void collectDefaultSink(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<SinkFormatQuery*>(userdata);
    if (info && info->default_sink_name)
        query->name = info->default_sink_name;
    query->context->signal();
}

void streamWritable(pa_stream* stream, std::size_t bytes, void* userdata) {
    auto* state = static_cast<PulseAudioOutput::Stream*>(userdata);
    state->lastRequest = pa_rtclock_now();
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size == 0)
            return;
        std::size_t frameBytes = sizeof(float) * state->channels;
        std::size_t frames = size / frameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        state->render(static_cast<float*>(data), frames);
        pa_stream_write(stream, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        bytes = bytes > frames * frameBytes ? bytes - frames * frameBytes : 0;
    }
}

void notifyChanged(PulseAudioOutput::Stream* state) {
    if (state->configurationChanged && *state->configurationChanged)
        (*state->configurationChanged)();
}

void streamStateChanged(pa_stream* stream, void* userdata) {
    auto* state = static_cast<PulseAudioOutput::Stream*>(userdata);
    pa_stream_state_t streamState = pa_stream_get_state(stream);
    if (streamState == PA_STREAM_READY)
        state->connected = true;
    else if (streamState == PA_STREAM_FAILED && state->connected)
        notifyChanged(state); // the sink went away under us
    state->context->signal();
}

void armStallCheck(pa_mainloop_api* api, PulseAudioOutput::Stream* state);

void checkForStall(pa_mainloop_api* api, pa_time_event*, const timeval*, void* userdata) {
    auto* state = static_cast<PulseAudioOutput::Stream*>(userdata);
    const pa_usec_t now = pa_rtclock_now();
    // A corked or suspended stream is not asked for audio; that is no stall.
    if (state->corked || pa_stream_get_state(state->stream) != PA_STREAM_READY ||
        pa_stream_is_suspended(state->stream) == 1)
        state->lastRequest = now;
    if (now - state->lastRequest < stallMicroseconds) {
        armStallCheck(api, state);
        return;
    }
    // The server is alive enough to hold the socket but does nothing: drop the
    // connection as if it had been lost, so that it is made again once the server
    // answers, and let the output be rebuilt meanwhile.
    state->context->abandonConnection();
    notifyChanged(state);
}

void armStallCheck(pa_mainloop_api* api, PulseAudioOutput::Stream* state) {
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, stallCheckMicroseconds);
    if (state->stallCheck)
        api->time_restart(state->stallCheck, &when);
    else
        state->stallCheck = api->time_new(api, &when, checkForStall, state);
}

// With the loop locked: detaches the stream from its callbacks and releases it.
void releaseStream(pa_mainloop_api* api, PulseAudioOutput::Stream& state) {
    if (state.stallCheck)
        api->time_free(state.stallCheck);
    state.stallCheck = nullptr;
    pa_stream_set_state_callback(state.stream, nullptr, nullptr);
    pa_stream_set_write_callback(state.stream, nullptr, nullptr);
    pa_stream_disconnect(state.stream);
    pa_stream_unref(state.stream);
    state.stream = nullptr;
}

SpeakerPosition speakerPosition(pa_channel_position_t position) {
    switch (position) {
    case PA_CHANNEL_POSITION_FRONT_LEFT:
        return SpeakerPosition::frontLeft;
    case PA_CHANNEL_POSITION_FRONT_RIGHT:
        return SpeakerPosition::frontRight;
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_SIDE_LEFT:
        return SpeakerPosition::left;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
    case PA_CHANNEL_POSITION_SIDE_RIGHT:
        return SpeakerPosition::right;
    default:
        return SpeakerPosition::other;
    }
}

} // namespace

PulseAudioOutput::PulseAudioOutput(std::shared_ptr<PulseContext> context)
    : context_(std::move(context)) {
    // A server that comes back is a new output: the engine rebuilds its graph on it.
    context_->locked([&] {
        connectionListener_ = context_->addConnectionListener([this](bool ready) {
            if (ready && configurationChanged_)
                configurationChanged_();
        });
    });
}

PulseAudioOutput::~PulseAudioOutput() {
    stop();
    context_->locked([&] { context_->removeConnectionListener(connectionListener_); });
}

std::optional<PulseAudioOutput::SinkFormat>
PulseAudioOutput::querySink(std::optional<std::uint32_t> deviceID) {
    SinkFormatQuery query{context_.get(), {}, {}, {}};
    context_->locked([&] {
        pa_context* context = context_->context();
        if (deviceID) {
            context_->waitFor(
                pa_context_get_sink_info_by_index(context, *deviceID, collectSinkFormat, &query));
            return;
        }
        context_->waitFor(pa_context_get_server_info(context, collectDefaultSink, &query));
        if (!query.name.empty())
            context_->waitFor(pa_context_get_sink_info_by_name(context, query.name.c_str(),
                                                               collectSinkFormat, &query));
    });
    if (!query.sampleSpec || query.sampleSpec->channels == 0)
        return std::nullopt;
    SinkFormat sink;
    sink.name = query.name;
    sink.format = AudioFormat{.sampleRate = double(query.sampleSpec->rate),
                              .channelCount = 2,
                              .commonFormat = AudioFormat::float32FormatCode,
                              .isInterleaved = true,
                              .speakers = {}};
    if (query.sampleSpec->channels == 1) {
        sink.format.channelCount = 1;
    } else if (query.sampleSpec->channels > 2 &&
               query.channelMap.channels == query.sampleSpec->channels) {
        // Wider sinks get their own channels, so that a side means that side only.
        sink.format.channelCount = query.sampleSpec->channels;
        for (int c = 0; c < query.channelMap.channels; ++c)
            sink.format.speakers.push_back(speakerPosition(query.channelMap.map[c]));
        sink.channelMap = query.channelMap;
    }
    return sink;
}

AudioFormat PulseAudioOutput::deviceFormat(std::optional<std::uint32_t> deviceID) {
    auto sink = querySink(deviceID);
    if (!sink)
        return AudioFormat{.sampleRate = 0,
                           .channelCount = 0,
                           .commonFormat = AudioFormat::float32FormatCode,
                           .isInterleaved = true,
                           .speakers = {}};
    return sink->format;
}

int PulseAudioOutput::checkDevice(std::uint32_t deviceID) {
    SinkFormatQuery query{context_.get(), {}, {}, {}};
    context_->locked([&] {
        context_->waitFor(pa_context_get_sink_info_by_index(context_->context(), deviceID,
                                                            collectSinkFormat, &query));
    });
    return query.sampleSpec ? 0 : -PA_ERR_NOENTITY;
}

void PulseAudioOutput::setConfigurationChangeHandler(std::function<void()> handler) {
    context_->locked([&] { configurationChanged_ = std::move(handler); });
}

void PulseAudioOutput::start(std::optional<std::uint32_t> deviceID, const AudioFormat& format,
                             RenderCallback render) {
    stop();
    auto sink = querySink(deviceID);
    std::string sinkName = deviceID && sink ? sink->name : "";

    auto state = std::make_unique<Stream>();
    state->context = context_.get();
    state->render = std::move(render);
    state->channels = format.channelCount;
    state->configurationChanged = &configurationChanged_;

    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, std::uint32_t(std::lround(format.sampleRate)),
                              std::uint8_t(format.channelCount)};
    if (!pa_sample_spec_valid(&sampleSpec))
        throw AudioEngineError("unsupported output format " + format.outputDescription());
    pa_channel_map map;
    if (sink && sink->format.channelCount == format.channelCount && sink->channelMap.channels)
        map = sink->channelMap;
    else
        pa_channel_map_init_auto(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);

    std::optional<std::string> failure;
    context_->locked([&] {
        pa_context* context = context_->context();
        state->stream = pa_stream_new(context, "Orvanta speech", &sampleSpec, &map);
        if (!state->stream) {
            failure = pa_strerror(pa_context_errno(context));
            return;
        }
        pa_stream_set_state_callback(state->stream, streamStateChanged, state.get());
        pa_stream_set_write_callback(state->stream, streamWritable, state.get());
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(
            pa_usec_to_bytes(pa_usec_t(targetLatencySeconds * PA_USEC_PER_SEC), &sampleSpec));
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(
            pa_usec_to_bytes(pa_usec_t(requestSeconds * PA_USEC_PER_SEC), &sampleSpec));
        attributes.fragsize = std::uint32_t(-1);
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(state->stream, sinkName.empty() ? nullptr : sinkName.c_str(),
                                       &attributes, flags, nullptr, nullptr) < 0) {
            failure = pa_strerror(pa_context_errno(context));
        } else {
            bool settled = context_->waitUntil(
                [&] {
                    pa_stream_state_t streamState = pa_stream_get_state(state->stream);
                    return streamState == PA_STREAM_READY || !PA_STREAM_IS_GOOD(streamState);
                },
                PulseContext::timeoutSeconds);
            if (!settled)
                failure = "the sound server did not answer within 5 seconds";
            else if (pa_stream_get_state(state->stream) != PA_STREAM_READY)
                failure = pa_strerror(pa_context_errno(context));
        }
        if (failure) {
            releaseStream(pa_threaded_mainloop_get_api(context_->mainloop()), *state);
            return;
        }
        state->lastRequest = pa_rtclock_now();
        armStallCheck(pa_threaded_mainloop_get_api(context_->mainloop()), state.get());
    });
    if (failure)
        throw AudioEngineError("PulseAudio playback stream failed: " + *failure);
    stream_ = std::move(state);
}

void PulseAudioOutput::stop() {
    if (!stream_)
        return;
    context_->locked(
        [&] { releaseStream(pa_threaded_mainloop_get_api(context_->mainloop()), *stream_); });
    stream_.reset();
}

void PulseAudioOutput::pause() {
    if (!stream_)
        return;
    context_->locked([&] {
        // Corked, the stream lets the sink sleep; flushed, the next request after
        // uncorking is filled with fresh audio instead of old silence.
        stream_->corked = true;
        if (auto* operation = pa_stream_cork(stream_->stream, 1, nullptr, nullptr))
            pa_operation_unref(operation);
        if (auto* operation = pa_stream_flush(stream_->stream, nullptr, nullptr))
            pa_operation_unref(operation);
    });
}

bool PulseAudioOutput::resume() {
    if (!stream_)
        return false;
    bool resumed = false;
    context_->locked([&] {
        if (pa_stream_get_state(stream_->stream) != PA_STREAM_READY)
            return;
        if (auto* operation = pa_stream_cork(stream_->stream, 0, nullptr, nullptr)) {
            pa_operation_unref(operation);
            stream_->corked = false;
            stream_->lastRequest = pa_rtclock_now();
            resumed = true;
        }
    });
    if (!resumed)
        stop();
    return resumed;
}

} // namespace orvanta
