#include "OrvantaKit/meeting/ProcessAudioTap.hpp"

#include "OrvantaKit/meeting/AudioTapError.hpp"
#include "OrvantaKit/meeting/AudioTapEventMapper.hpp"

#include <utility>

namespace orvanta {

std::shared_ptr<ProcessAudioTap>
ProcessAudioTap::create(std::uint32_t processObjectID, AudioTapMode mode,
                        std::shared_ptr<ProcessAudioTapBackend> backend, AudioHandler onAudio,
                        EventHandler onEvent) {
    return std::shared_ptr<ProcessAudioTap>(new ProcessAudioTap(
        processObjectID, mode, std::move(backend), std::move(onAudio), std::move(onEvent)));
}

ProcessAudioTap::ProcessAudioTap(std::uint32_t processObjectID, AudioTapMode mode,
                                 std::shared_ptr<ProcessAudioTapBackend> backend,
                                 AudioHandler onAudio, EventHandler onEvent)
    : processObjectID_(processObjectID), mode_(mode), backend_(std::move(backend)),
      audioHandler_(std::move(onAudio)), eventHandler_(std::move(onEvent)) {}

ProcessAudioTap::~ProcessAudioTap() {
    stop();
}

AudioTapState ProcessAudioTap::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<AudioTapFormat> ProcessAudioTap::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void ProcessAudioTap::start() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == AudioTapState::running)
            return;
    }
    try {
        createAndStart();
    } catch (...) {
        stop();
        throw;
    }
}

void ProcessAudioTap::createAndStart() {
    const std::uint32_t tapID = backend_->createTap(processObjectID_, mode_);
    {
        std::lock_guard lock(mutex_);
        tapID_ = tapID;
    }
    const std::string uid = backend_->tapUID(tapID);
    const std::uint32_t aggregateID = backend_->createPrivateAggregate(uid);
    {
        std::lock_guard lock(mutex_);
        aggregateID_ = aggregateID;
    }
    const AudioTapFormat format = backend_->tapFormat(tapID);
    if (format.channelCount == 0 || !(format.sampleRate > 0) || format.bytesPerFrame == 0)
        throw AudioTapError::invalidFormat();

    std::weak_ptr<ProcessAudioTap> weakSelf = weak_from_this();
    const std::uint64_t handlerID = backend_->installInputHandler(
        aggregateID, format, [weakSelf, format](std::vector<AudioTapBuffer> buffers) {
            if (auto self = weakSelf.lock(); self && self->audioHandler_)
                self->audioHandler_(buffers, format);
        });
    {
        std::lock_guard lock(mutex_);
        handlerID_ = handlerID;
        format_ = format;
    }
    std::vector<std::uint32_t> devices = backend_->processDevices(processObjectID_);
    {
        std::lock_guard lock(mutex_);
        startingDevices_ = std::move(devices);
    }
    backend_->start(aggregateID, handlerID);
    std::lock_guard lock(mutex_);
    state_ = AudioTapState::running;
}

void ProcessAudioTap::stop() {
    std::optional<std::uint32_t> tapID, aggregateID;
    std::optional<std::uint64_t> handlerID;
    {
        std::lock_guard lock(mutex_);
        tapID = std::exchange(tapID_, std::nullopt);
        aggregateID = std::exchange(aggregateID_, std::nullopt);
        handlerID = std::exchange(handlerID_, std::nullopt);
        startingDevices_.clear();
        state_ = AudioTapState::stopped;
    }
    if (aggregateID) {
        if (handlerID) {
            backend_->stop(*aggregateID, *handlerID);
            backend_->removeInputHandler(*aggregateID, *handlerID);
        }
        backend_->destroyAggregate(*aggregateID);
    }
    if (tapID)
        backend_->destroyTap(*tapID);
}

void ProcessAudioTap::checkForEvents() {
    std::vector<std::uint32_t> startingDevices;
    {
        std::lock_guard lock(mutex_);
        if (state_ != AudioTapState::running)
            return;
        startingDevices = startingDevices_;
    }
    const bool exists = backend_->processExists(processObjectID_);
    std::vector<std::uint32_t> currentDevices;
    try {
        currentDevices = backend_->processDevices(processObjectID_);
    } catch (const std::exception&) {
        // An unreadable list counts as empty.
    }
    const auto event = AudioTapEventMapper::event(exists, startingDevices, currentDevices);
    if (!event)
        return;
    stop();
    if (eventHandler_)
        eventHandler_(*event);
}

} // namespace orvanta
