#include "OrvantaKit/meeting/pulse/PulseProcessAudioTapBackend.hpp"

#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/meeting/AudioTapError.hpp"
#include "OrvantaKit/meeting/pulse/ProcProcessTable.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

namespace orvanta {

struct PulseSinkInput {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    double sampleRate = 0;
};

// One sink input recorded through its sink's monitor. Lives until it is disconnected.
struct PulseTapStream {
    const PulseContext* context = nullptr;
    pa_stream* stream = nullptr;
    // The server ended the recording: it does so when the sink input moves to another
    // sink (the stream may not follow it), and when the sink goes away.
    std::atomic<bool> ended = false;
    std::uint32_t sinkInput = 0;
    std::shared_ptr<ProcessAudioTapBackend::InputHandler> handler;
    std::size_t fragmentFrames = 960;
    std::vector<float> pending; // mixed down, waiting for a whole fragment
};

namespace {

constexpr const char* tapUIDPrefix = "org.orvanta.process-tap.";
constexpr double fragmentSeconds = 0.02;

struct SinkInputQuery {
    const PulseContext* context = nullptr;
    std::uint32_t processID = 0;
    std::vector<PulseSinkInput> found;
    bool failed = false;
};

void collectSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkInputQuery*>(userdata);
    if (eol) {
        query->failed = eol < 0;
        query->context->signal();
        return;
    }
    if (info->corked)
        return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid)
        return;
    char* end = nullptr;
    const unsigned long value = std::strtoul(pid, &end, 10);
    if (end == pid || *end != '\0' || value == 0 || value > UINT32_MAX)
        return;
    if (ProcProcessTable::descendsFrom(std::uint32_t(value), query->processID))
        query->found.push_back({info->index, info->sink, double(info->sample_spec.rate)});
}

struct ProgramQuery {
    const PulseContext* context = nullptr;
    std::set<std::string> programs;
    bool failed = false;
};

void collectProgram(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* query = static_cast<ProgramQuery*>(userdata);
    if (eol) {
        query->failed = eol < 0;
        query->context->signal();
        return;
    }
    const char* binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    if (!info->corked && binary && *binary)
        query->programs.insert(binary);
}

struct MonitorQuery {
    const PulseContext* context = nullptr;
    std::optional<std::uint32_t> monitorSource;
};

void collectMonitor(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<MonitorQuery*>(userdata);
    if (eol) {
        query->context->signal();
        return;
    }
    query->monitorSource = info->monitor_source;
}

void streamStateChanged(pa_stream* stream, void* userdata) {
    auto* tapStream = static_cast<PulseTapStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        tapStream->ended = true;
    tapStream->context->signal();
}

// Takes everything the stream holds, mixes each stereo frame down to one sample and hands
// it on in fragments of `fragmentFrames`, whatever sizes the server sent: the detector's
// attack restarts at every quiet block, so blocks of one size keep it steady. Nothing of
// the stream is touched once a handler has run: it may stop the tap from this thread.
void streamReadable(pa_stream* stream, size_t, void* userdata) {
    auto* tapStream = static_cast<PulseTapStream*>(userdata);
    auto& pending = tapStream->pending;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data) { // no data with a size is a hole in the recording: nothing to hear
            const std::size_t frames = bytes / (2 * sizeof(float));
            const auto* stereo = static_cast<const float*>(data);
            for (std::size_t i = 0; i < frames; ++i)
                pending.push_back(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
        }
        pa_stream_drop(stream);
    }
    const std::size_t fragment = tapStream->fragmentFrames;
    std::vector<AudioTapBuffer> fragments;
    std::size_t used = 0;
    for (; pending.size() - used >= fragment; used += fragment) {
        AudioTapBuffer buffer;
        buffer.data.resize(fragment * sizeof(float));
        std::memcpy(buffer.data.data(), pending.data() + used, buffer.data.size());
        buffer.frameCount = std::uint32_t(fragment);
        buffer.streamID = tapStream->sinkInput;
        fragments.push_back(std::move(buffer));
    }
    pending.erase(pending.begin(), pending.begin() + long(used));
    auto handler = tapStream->handler;
    for (auto& buffer : fragments)
        (*handler)({std::move(buffer)});
}

} // namespace

PulseProcessAudioTapBackend::PulseProcessAudioTapBackend(std::shared_ptr<PulseContext> context)
    : context_(std::move(context)) {}

PulseProcessAudioTapBackend::~PulseProcessAudioTapBackend() {
    for (auto& [id, handler] : handlers_)
        disconnect(handler.streams);
}

void PulseProcessAudioTapBackend::locked(const std::function<void()>& work) {
    if (pa_threaded_mainloop_in_thread(context_->mainloop()))
        work();
    else
        context_->locked(work);
}

std::int32_t PulseProcessAudioTapBackend::listSinkInputs(pa_sink_input_info_cb_t collect,
                                                         void* query, const bool& failed) {
    std::int32_t status = 0;
    locked([&] {
        pa_operation* listing =
            pa_context_get_sink_input_info_list(context_->context(), collect, query);
        if (!listing) {
            status = pa_context_errno(context_->context());
            return;
        }
        context_->waitFor(listing);
        if (failed || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_->context())))
            status = std::max(1, pa_context_errno(context_->context()));
    });
    return status;
}

std::vector<PulseSinkInput> PulseProcessAudioTapBackend::sinkInputsOf(std::uint32_t processID,
                                                                      const char* operation) {
    SinkInputQuery query{context_.get(), processID, {}, false};
    if (std::int32_t status = listSinkInputs(collectSinkInput, &query, query.failed); status != 0)
        throw AudioTapError::coreAudio(operation, status);
    std::sort(query.found.begin(), query.found.end(),
              [](const auto& a, const auto& b) { return a.index < b.index; });
    return query.found;
}

std::vector<std::string> PulseProcessAudioTapBackend::playingPrograms() {
    ProgramQuery query{context_.get(), {}, false};
    if (std::int32_t status = listSinkInputs(collectProgram, &query, query.failed); status != 0)
        throw AudioTapError::coreAudio("Core Audio property read", status);
    return {query.programs.begin(), query.programs.end()};
}

std::uint32_t PulseProcessAudioTapBackend::createTap(std::uint32_t processID, AudioTapMode mode) {
    // A sink input's monitor carries what the sink input plays after its volume and mute,
    // so a muted application would be silent to the tap as well.
    if (mode == AudioTapMode::muteOnTap)
        throw AudioTapError::coreAudio("Process tap creation", PA_ERR_NOTSUPPORTED);
    if (!ProcProcessTable::exists(processID))
        throw AudioTapError::coreAudio("Process tap creation", PA_ERR_NOENTITY);
    const auto sinkInputs = sinkInputsOf(processID, "Process tap creation");
    Tap tap;
    tap.processID = processID;
    if (!sinkInputs.empty())
        tap.sampleRate = sinkInputs.front().sampleRate;
    std::lock_guard lock(mutex_);
    const std::uint32_t id = nextTapID_++;
    taps_[id] = std::move(tap);
    return id;
}

std::string PulseProcessAudioTapBackend::tapUID(std::uint32_t tapID) {
    std::lock_guard lock(mutex_);
    if (!taps_.count(tapID))
        throw AudioTapError::coreAudio("Core Audio string property read", PA_ERR_NOENTITY);
    return tapUIDPrefix + std::to_string(tapID);
}

std::uint32_t PulseProcessAudioTapBackend::createPrivateAggregate(const std::string& tapUID) {
    std::lock_guard lock(mutex_);
    const std::string prefix = tapUIDPrefix;
    std::uint32_t tapID = 0;
    if (tapUID.rfind(prefix, 0) == 0)
        tapID = std::uint32_t(std::strtoul(tapUID.c_str() + prefix.size(), nullptr, 10));
    if (!taps_.count(tapID))
        throw AudioTapError::coreAudio("Private aggregate device creation", PA_ERR_NOENTITY);
    const std::uint32_t id = nextAggregateID_++;
    aggregates_[id] = tapID;
    return id;
}

AudioTapFormat PulseProcessAudioTapBackend::tapFormat(std::uint32_t tapID) {
    std::lock_guard lock(mutex_);
    auto tap = taps_.find(tapID);
    if (tap == taps_.end())
        throw AudioTapError::coreAudio("Tap format read", PA_ERR_NOENTITY);
    return AudioTapFormat{1, tap->second.sampleRate, sizeof(float), 32, PA_SAMPLE_FLOAT32NE, 0};
}

std::uint64_t PulseProcessAudioTapBackend::installInputHandler(std::uint32_t aggregateID,
                                                               const AudioTapFormat& format,
                                                               InputHandler handler) {
    std::lock_guard lock(mutex_);
    if (!aggregates_.count(aggregateID))
        throw AudioTapError::coreAudio("Tap input callback creation", PA_ERR_NOENTITY);
    const std::uint64_t id = nextHandlerID_++;
    handlers_[id] =
        Handler{aggregateID, format, std::make_shared<InputHandler>(std::move(handler)), {}};
    return id;
}

void PulseProcessAudioTapBackend::start(std::uint32_t aggregateID, std::uint64_t handlerID) {
    std::uint32_t processID = 0;
    AudioTapFormat format;
    std::shared_ptr<InputHandler> handler;
    {
        std::lock_guard lock(mutex_);
        auto found = handlers_.find(handlerID);
        if (found == handlers_.end() || found->second.aggregateID != aggregateID)
            return;
        processID = taps_.at(aggregates_.at(aggregateID)).processID;
        format = found->second.format;
        handler = found->second.handler;
    }
    // The sink inputs playing now: one that appears or goes between the device list the
    // tap compared against and this moment shows up as a device change.
    const auto sinkInputs = sinkInputsOf(processID, "Tap input start");
    std::vector<std::unique_ptr<PulseTapStream>> streams;
    std::int32_t status = 0;
    locked([&] {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, std::uint32_t(format.sampleRate), 2};
        const std::uint32_t fragmentBytes =
            std::uint32_t(format.sampleRate * fragmentSeconds) * 2 * sizeof(float);
        const pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1),
                                        std::uint32_t(-1), fragmentBytes};
        for (const auto& sinkInput : sinkInputs) {
            MonitorQuery monitor{context_.get(), std::nullopt};
            context_->waitFor(pa_context_get_sink_info_by_index(context_->context(), sinkInput.sink,
                                                                collectMonitor, &monitor));
            if (!monitor.monitorSource)
                continue; // the sink input left with its sink; the device list tells
            auto tapStream = std::make_unique<PulseTapStream>();
            tapStream->context = context_.get();
            tapStream->sinkInput = sinkInput.index;
            tapStream->handler = handler;
            tapStream->fragmentFrames =
                std::max<std::size_t>(1, std::size_t(format.sampleRate * fragmentSeconds));
            tapStream->pending.reserve(tapStream->fragmentFrames * 4);
            tapStream->stream =
                pa_stream_new(context_->context(), "Orvanta meeting audio", &sampleFormat, nullptr);
            if (!tapStream->stream) {
                status = pa_context_errno(context_->context());
                return;
            }
            streams.push_back(std::move(tapStream));
            PulseTapStream* added = streams.back().get();
            pa_stream_set_state_callback(added->stream, streamStateChanged, added);
            pa_stream_set_read_callback(added->stream, streamReadable, added);
            pa_stream_set_monitor_stream(added->stream, sinkInput.index);
            const std::string source = std::to_string(*monitor.monitorSource);
            // No PA_STREAM_ADJUST_LATENCY: on a monitor it would ask the sink, and so the
            // meeting application, to play in smaller blocks.
            const auto flags =
                pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
            if (pa_stream_connect_record(added->stream, source.c_str(), &attributes, flags) < 0) {
                status = pa_context_errno(context_->context());
                return;
            }
            pa_stream_state_t state;
            while ((state = pa_stream_get_state(added->stream)) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(context_->mainloop());
            // A stream that failed would leave the tap deaf to a sink input still listed
            // (one that was just starting, or went meanwhile): the start fails, and the
            // owner tries again.
            if (state != PA_STREAM_READY) {
                status = std::max(1, pa_context_errno(context_->context()));
                return;
            }
        }
    });
    if (status != 0) {
        disconnect(streams);
        throw AudioTapError::coreAudio("Tap input start", status);
    }
    {
        std::lock_guard lock(mutex_);
        auto found = handlers_.find(handlerID);
        if (found != handlers_.end()) {
            for (auto& stream : streams)
                found->second.streams.push_back(std::move(stream));
            return;
        }
    }
    disconnect(streams); // the handler was removed meanwhile
}

void PulseProcessAudioTapBackend::disconnect(
    std::vector<std::unique_ptr<PulseTapStream>>& streams) {
    if (streams.empty())
        return;
    locked([&] {
        for (auto& tapStream : streams) {
            if (!tapStream->stream)
                continue;
            pa_stream_set_read_callback(tapStream->stream, nullptr, nullptr);
            pa_stream_set_state_callback(tapStream->stream, nullptr, nullptr);
            pa_stream_disconnect(tapStream->stream);
            pa_stream_unref(tapStream->stream);
        }
    });
    streams.clear();
}

// The main loop is locked only after the backend's own lock is released: the audio
// thread holds the loop's lock while a handler may call back into this backend.
void PulseProcessAudioTapBackend::stop(std::uint32_t aggregateID, std::uint64_t handlerID) {
    std::vector<std::unique_ptr<PulseTapStream>> streams;
    {
        std::lock_guard lock(mutex_);
        auto found = handlers_.find(handlerID);
        if (found != handlers_.end() && found->second.aggregateID == aggregateID)
            streams = std::move(found->second.streams);
    }
    disconnect(streams);
}

void PulseProcessAudioTapBackend::removeInputHandler(std::uint32_t aggregateID,
                                                     std::uint64_t handlerID) {
    std::vector<std::unique_ptr<PulseTapStream>> streams;
    {
        std::lock_guard lock(mutex_);
        auto found = handlers_.find(handlerID);
        if (found == handlers_.end() || found->second.aggregateID != aggregateID)
            return;
        streams = std::move(found->second.streams);
        handlers_.erase(found);
    }
    disconnect(streams);
}

void PulseProcessAudioTapBackend::destroyAggregate(std::uint32_t aggregateID) {
    std::lock_guard lock(mutex_);
    aggregates_.erase(aggregateID);
}

void PulseProcessAudioTapBackend::destroyTap(std::uint32_t tapID) {
    std::lock_guard lock(mutex_);
    taps_.erase(tapID);
}

bool PulseProcessAudioTapBackend::processExists(std::uint32_t processID) {
    return ProcProcessTable::exists(processID);
}

// A sink input whose recording the server ended is no longer one the tap hears, so it
// leaves the list: the tap's owner sees a device change and records it afresh, from
// wherever it plays now.
std::vector<std::uint32_t> PulseProcessAudioTapBackend::processDevices(std::uint32_t processID) {
    const auto sinkInputs = sinkInputsOf(processID, "Core Audio property read");
    std::set<std::uint32_t> ended;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, handler] : handlers_)
            for (const auto& stream : handler.streams)
                if (stream->ended)
                    ended.insert(stream->sinkInput);
    }
    std::vector<std::uint32_t> devices;
    for (const auto& sinkInput : sinkInputs)
        if (!ended.count(sinkInput.index))
            devices.push_back(sinkInput.index);
    return devices;
}

} // namespace orvanta
