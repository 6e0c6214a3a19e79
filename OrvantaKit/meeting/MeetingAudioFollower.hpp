#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/meeting/ForwardingSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/ProcessAudioTap.hpp"
#include "OrvantaKit/meeting/RMSVoiceActivityDetector.hpp"
#include "OrvantaKit/meeting/TapSpeechActivitySource.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// Keeps a forwarding activity source pointed at the voice activity of one process's
// audio: a tap on the process feeding a TapSpeechActivitySource, made afresh when the
// process's streams change or another process is followed. Whenever nothing can be
// heard the source reports nobody speaking; when that is not because nothing is
// followed (no sound server, nothing playing yet, a failed tap), one debug-log line says
// why. follow() and poll() may be called from any thread.
class MeetingAudioFollower {
  public:
    // Connects to the sound server; throws std::exception with the reason when there
    // is none.
    using BackendFactory = std::function<std::shared_ptr<ProcessAudioTapBackend>()>;
    using LogFunction = std::function<void(const std::string&)>;

    MeetingAudioFollower(std::shared_ptr<ForwardingSpeechActivitySource> forwarding,
                         RMSVoiceActivityDetector::Configuration detector,
                         BackendFactory makeBackend, LogFunction log,
                         ClockFunction clock = ClockFunction(systemNow));
    ~MeetingAudioFollower();
    MeetingAudioFollower(const MeetingAudioFollower&) = delete;
    MeetingAudioFollower& operator=(const MeetingAudioFollower&) = delete;

    // Listens to `processID` and its descendants from now on, or to nothing (also for 0).
    void follow(std::optional<std::uint32_t> processID);
    // To be called about once a second: notices changed streams and a process that left,
    // and retries what failed before.
    void poll();

    std::optional<std::uint32_t> processID() const;

    // After a stream change, how long poll() waits for the process to play again.
    static constexpr int settleAttempts = 6;
    static constexpr double settleStepSeconds = 0.05;

  private:
    void waitForStreams();
    void startTap();
    void stopTap();
    void note(const std::string& line);

    const std::shared_ptr<ForwardingSpeechActivitySource> forwarding_;
    const RMSVoiceActivityDetector::Configuration detector_;
    const BackendFactory makeBackend_;
    const LogFunction log_;
    const ClockFunction clock_;

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> processID_;
    bool processGone_ = false;
    std::shared_ptr<ProcessAudioTapBackend> backend_;
    std::shared_ptr<ProcessAudioTap> tap_;
    std::shared_ptr<TapSpeechActivitySource> source_;
    std::optional<AudioTapEvent> event_; // set by the tap during checkForEvents()
    std::string lastNote_;
};

} // namespace orvanta
