#include "OrvantaKit/capture/portal/PipeWireWindowStream.hpp"

#include "OrvantaKit/capture/SharedFrameConversion.hpp"

#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace orvanta::portal {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<SharedPixelOrder> pixelOrder(std::uint32_t format) {
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return SharedPixelOrder::bgrx;
    case SPA_VIDEO_FORMAT_BGRA:
        return SharedPixelOrder::bgra;
    case SPA_VIDEO_FORMAT_RGBx:
        return SharedPixelOrder::rgbx;
    case SPA_VIDEO_FORMAT_RGBA:
        return SharedPixelOrder::rgba;
    default:
        return std::nullopt;
    }
}

ScreenCastStreamEnd::State endState(pw_stream_state state) {
    switch (state) {
    case PW_STREAM_STATE_ERROR:
        return ScreenCastStreamEnd::State::error;
    case PW_STREAM_STATE_UNCONNECTED:
        return ScreenCastStreamEnd::State::unconnected;
    case PW_STREAM_STATE_CONNECTING:
        return ScreenCastStreamEnd::State::connecting;
    case PW_STREAM_STATE_PAUSED:
        return ScreenCastStreamEnd::State::paused;
    case PW_STREAM_STATE_STREAMING:
        return ScreenCastStreamEnd::State::streaming;
    }
    return ScreenCastStreamEnd::State::error;
}

} // namespace

// Every member is used on the PipeWire thread, or elsewhere only under the loop's lock.
struct PipeWireWindowStream::Consumer {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    WindowSystem::StreamHandlers handlers;
    Clock::duration interval{};
    std::optional<Clock::time_point> lastConvertedAt;
    std::optional<SharedPixelOrder> order;
    int width = 0;
    int height = 0;
    pw_buffer* held = nullptr; // the newest picture, waiting for its time
    ScreenCastStreamEnd end;
    bool stopped = false;
    std::once_flag tornDown;

    ~Consumer() { teardown(); }

    void teardown();
    void process();
    void convertHeld();
    void reportEnd() {
        if (!stopped)
            handlers.onStopped();
    }
    void release(pw_buffer*& buffer) {
        if (buffer)
            pw_stream_queue_buffer(stream, buffer);
        buffer = nullptr;
    }
};

namespace {

using Consumer = PipeWireWindowStream::Consumer;

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* consumer = static_cast<Consumer*>(data);
    if (consumer->end.stateChanged(endState(state)))
        consumer->reportEnd();
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* consumer = static_cast<Consumer*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    consumer->order = pixelOrder(info.format);
    consumer->width = int(info.size.width);
    consumer->height = int(info.size.height);

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_pod* params[3];
    // Shared memory only: no GPU import is needed to read a slide once a second.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    // A window arrives in a screen-sized buffer; the crop says where.
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(consumer->stream, params, 3);
}

void onProcess(void* data) {
    static_cast<Consumer*>(data)->process();
}

void onTimer(void* data, std::uint64_t) {
    auto* consumer = static_cast<Consumer*>(data);
    if (consumer->held)
        consumer->convertHeld();
}

void onCoreError(void* data, std::uint32_t id, int, int result, const char*) {
    auto* consumer = static_cast<Consumer*>(data);
    if (id == PW_ID_CORE && result == -EPIPE && consumer->end.connectionLost())
        consumer->reportEnd();
}

int onEndFromOutside(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* data) {
    auto* consumer = static_cast<Consumer*>(data);
    if (consumer->end.connectionLost())
        consumer->reportEnd();
    return 0;
}

const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

bool isCorrupted(const spa_buffer* buffer) {
    auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return true;
    return buffer->n_datas < 1 || (buffer->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

// A buffer without pixels (only the cursor or metadata changed) brings nothing new.
bool hasPicture(const spa_buffer* buffer) {
    const spa_data& plane = buffer->datas[0];
    return plane.data && plane.chunk->size > 0 &&
           (plane.type == SPA_DATA_MemPtr || plane.type == SPA_DATA_MemFd);
}

} // namespace

void Consumer::process() {
    pw_buffer* newest = nullptr;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream)) {
        release(newest);
        newest = buffer;
    }
    if (!newest)
        return;
    if (stopped || isCorrupted(newest->buffer) || !hasPicture(newest->buffer)) {
        release(newest);
        return;
    }
    release(held);
    held = newest;
    const Clock::time_point now = Clock::now();
    if (!lastConvertedAt || now - *lastConvertedAt >= interval) {
        convertHeld();
        return;
    }
    // Too soon: the newest picture waits for its second (a newer one may replace it).
    const auto wait =
        std::chrono::duration_cast<std::chrono::nanoseconds>(*lastConvertedAt + interval - now);
    timespec value{time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, nullptr, false);
}

void Consumer::convertHeld() {
    const spa_buffer* buffer = held->buffer;
    const spa_data& plane = buffer->datas[0];
    std::optional<Image> image;
    if (order) {
        const std::uint32_t offset = std::min(plane.chunk->offset, plane.maxsize);
        SharedFrame frame;
        frame.data = static_cast<const std::uint8_t*>(plane.data) + offset;
        frame.size = std::min<std::size_t>(plane.chunk->size, plane.maxsize - offset);
        frame.width = width;
        frame.height = height;
        frame.stride = plane.chunk->stride > 0 ? plane.chunk->stride : width * 4;
        frame.order = *order;
        std::optional<FrameCrop> crop;
        auto* region = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (region && spa_meta_region_is_valid(region))
            crop = FrameCrop{region->region.position.x, region->region.position.y,
                             int(region->region.size.width), int(region->region.size.height)};
        image = convertSharedFrame(frame, crop);
    }
    release(held);
    lastConvertedAt = Clock::now();
    if (image && !stopped)
        handlers.onFrame(std::move(*image));
}

void Consumer::teardown() {
    std::call_once(tornDown, [this] {
        if (!loop)
            return;
        pw_thread_loop_lock(loop);
        stopped = true;
        if (stream) {
            release(held);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    });
}

std::unique_ptr<PipeWireWindowStream>
PipeWireWindowStream::start(int pipeWireFd, std::uint32_t nodeID,
                            double minimumFrameIntervalSeconds,
                            WindowSystem::StreamHandlers handlers) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    auto consumer = std::make_shared<Consumer>();
    consumer->handlers = std::move(handlers);
    consumer->interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(minimumFrameIntervalSeconds));
    auto fail = [&](const std::string& reason) {
        if (pipeWireFd >= 0)
            ::close(pipeWireFd);
        consumer->teardown();
        throw std::runtime_error(reason);
    };
    consumer->loop = pw_thread_loop_new("OrvantaPipeWire", nullptr);
    if (!consumer->loop)
        fail("The media server's thread could not be started.");
    consumer->context = pw_context_new(pw_thread_loop_get_loop(consumer->loop), nullptr, 0);
    if (!consumer->context)
        fail("The media server could not be reached.");
    if (pw_thread_loop_start(consumer->loop) < 0)
        fail("The media server's thread could not be started.");

    pw_thread_loop_lock(consumer->loop);
    consumer->core = pw_context_connect_fd(consumer->context, pipeWireFd, nullptr, 0);
    pipeWireFd = -1; // the core owns it now, connected or not
    if (!consumer->core) {
        pw_thread_loop_unlock(consumer->loop);
        fail("The shared window's pictures could not be reached through the media server.");
    }
    pw_core_add_listener(consumer->core, &consumer->coreListener, &coreEvents, consumer.get());
    consumer->timer =
        pw_loop_add_timer(pw_thread_loop_get_loop(consumer->loop), onTimer, consumer.get());
    consumer->stream =
        pw_stream_new(consumer->core, "Orvanta window",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!consumer->stream) {
        pw_thread_loop_unlock(consumer->loop);
        fail("The shared window's stream could not be made.");
    }
    pw_stream_add_listener(consumer->stream, &consumer->streamListener, &streamEvents,
                           consumer.get());

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    spa_rectangle defaultSize{1280, 720}, smallest{1, 1}, largest{8192, 8192};
    spa_fraction variableRate{0, 1};
    // At most one frame a second: the compositor sends no more than is described.
    spa_fraction oneASecond{1, 1}, noneASecond{0, 1};
    const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &smallest, &largest),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variableRate), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&oneASecond, &noneASecond, &oneASecond)));
    const int connected = pw_stream_connect(
        consumer->stream, PW_DIRECTION_INPUT, nodeID,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
    pw_thread_loop_unlock(consumer->loop);
    if (connected < 0)
        fail(std::string("The shared window's stream could not be connected: ") +
             spa_strerror(connected));
    return std::unique_ptr<PipeWireWindowStream>(new PipeWireWindowStream(std::move(consumer)));
}

PipeWireWindowStream::PipeWireWindowStream(std::shared_ptr<Consumer> consumer)
    : consumer_(std::move(consumer)) {}

PipeWireWindowStream::~PipeWireWindowStream() {
    stop(5.0);
}

void PipeWireWindowStream::stop(double) {
    if (!consumer_)
        return;
    std::shared_ptr<Consumer> consumer = std::move(consumer_);
    if (consumer->loop && pw_thread_loop_in_thread(consumer->loop)) {
        // From a handler on the PipeWire thread, which cannot stop its own loop: no more
        // handlers run from now on, and another thread takes the stream down.
        consumer->stopped = true;
        std::thread([consumer] { consumer->teardown(); }).detach();
        return;
    }
    // Tearing down takes no longer than the loop needs to finish one callback.
    consumer->teardown();
}

void PipeWireWindowStream::endFromOutside() {
    if (!consumer_ || !consumer_->loop)
        return;
    // Handled on the PipeWire thread, like every other end of the stream.
    pw_loop_invoke(pw_thread_loop_get_loop(consumer_->loop), onEndFromOutside, 0, nullptr, 0, false,
                   consumer_.get());
}

} // namespace orvanta::portal
