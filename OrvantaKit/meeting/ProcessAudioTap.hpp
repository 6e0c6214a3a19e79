#pragma once

#include "OrvantaKit/meeting/AudioTapTypes.hpp"
#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvanta {

// Listens to the audio one process plays: creates the tap, its aggregate device and
// input handler through the backend, hands every buffer to its owner on the backend's
// audio thread, and lets the owner poll for the process leaving or its devices changing.
// Owned by a shared pointer: the audio handler holds the tap weakly.
class ProcessAudioTap : public std::enable_shared_from_this<ProcessAudioTap> {
  public:
    using AudioHandler =
        std::function<void(const std::vector<AudioTapBuffer>&, const AudioTapFormat&)>;
    using EventHandler = std::function<void(AudioTapEvent)>;

    static std::shared_ptr<ProcessAudioTap> create(std::uint32_t processObjectID, AudioTapMode mode,
                                                   std::shared_ptr<ProcessAudioTapBackend> backend,
                                                   AudioHandler onAudio, EventHandler onEvent);
    ~ProcessAudioTap();
    ProcessAudioTap(const ProcessAudioTap&) = delete;
    ProcessAudioTap& operator=(const ProcessAudioTap&) = delete;

    // Creates everything and starts the audio. Throws AudioTapError after undoing what
    // was created. Does nothing while running.
    void start();
    // Undoes everything start() created; the tap is then stopped.
    void stop();
    // While running: stops the tap and reports an event when the process went away or
    // its devices changed.
    void checkForEvents();

    std::uint32_t processObjectID() const { return processObjectID_; }
    AudioTapMode mode() const { return mode_; }
    AudioTapState state() const;
    std::optional<AudioTapFormat> format() const;

  private:
    ProcessAudioTap(std::uint32_t processObjectID, AudioTapMode mode,
                    std::shared_ptr<ProcessAudioTapBackend> backend, AudioHandler onAudio,
                    EventHandler onEvent);
    void createAndStart();

    const std::uint32_t processObjectID_;
    const AudioTapMode mode_;
    const std::shared_ptr<ProcessAudioTapBackend> backend_;
    const AudioHandler audioHandler_;
    const EventHandler eventHandler_;

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> tapID_;
    std::optional<std::uint32_t> aggregateID_;
    std::optional<std::uint64_t> handlerID_;
    std::vector<std::uint32_t> startingDevices_;
    std::optional<AudioTapFormat> format_;
    AudioTapState state_ = AudioTapState::idle;
};

} // namespace orvanta
