#pragma once

#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/core/RepeatingTimer.hpp"
#include "OrvantaKit/meeting/ForwardingSpeechActivitySource.hpp"
#include "OrvantaKit/meeting/MeetingAudioFollower.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::app {

// Meeting-aware speech on the watched window's own audio: while the setting is on and a
// window is watched, the activity source follows the voice activity of what that
// window's application plays (never a microphone); otherwise it reports nobody
// speaking. Looks about once a second on a thread of its own.
class MeetingAudioWatch {
  public:
    // Detector values measured on speech with pauses (README, "Meeting-aware speech").
    static constexpr float threshold = 0.01f;
    static constexpr double attackSeconds = 0.1;
    static constexpr double hangoverSeconds = 0.8;
    static constexpr double pollIntervalSeconds = 1.0;

    struct Environment {
        // What is watched now, and whether meeting-aware speech is on.
        std::function<std::optional<CaptureTarget>()> watchedTarget;
        std::function<bool()> enabled;
        // The process that owns a target's window, when the window says.
        std::function<std::optional<std::uint32_t>(const std::string& targetID)> processID;
        // When a window names no process (a Wayland desktop that gives no application, or
        // none Orvanta can find): the program the user chose to hear instead ("zoom"),
        // and the process running it now.
        std::function<std::optional<std::string>()> chosenProgram;
        std::function<std::optional<std::uint32_t>(const std::string& program)> processOfProgram;
        // Called once per run, from the watch's thread, the first time a watched window
        // names no process and no chosen program runs: the user hears why descriptions
        // are not held while people talk.
        std::function<void()> processUnknown;
        MeetingAudioFollower::BackendFactory makeBackend;
        MeetingAudioFollower::LogFunction log;
        ClockFunction clock = systemNow;
    };

    explicit MeetingAudioWatch(Environment environment);
    ~MeetingAudioWatch();
    MeetingAudioWatch(const MeetingAudioWatch&) = delete;
    MeetingAudioWatch& operator=(const MeetingAudioWatch&) = delete;

    // The source to build the coordinator with; it keeps following for the run.
    std::shared_ptr<ForwardingSpeechActivitySource> source() const { return source_; }
    // Starts the once-a-second look.
    void start();
    // One look: follows the watched window's process, or nothing.
    void poll();

  private:
    Environment environment_;
    std::shared_ptr<ForwardingSpeechActivitySource> source_;
    MeetingAudioFollower follower_;
    std::mutex mutex_;
    std::optional<std::string> lastTargetID_; // whose process was last looked up
    std::optional<std::uint32_t> lastProcessID_;
    bool toldProcessUnknown_ = false;
    RepeatingTimer timer_;
};

} // namespace orvanta::app
