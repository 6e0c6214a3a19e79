#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanta {

enum class AudioNode { speechPlayer, earconPlayer, gainEQ, outputLimiter };
enum class AudioPlayer { speech, earcon };

class AudioEngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The operations the speech output needs from an audio engine: two player nodes into a
// mixer, then a gain stage and a peak limiter into the output device. Called from one
// thread at a time (the speech output's queue); completions arrive on other threads.
class AudioEngine {
  public:
    virtual ~AudioEngine() = default;

    virtual bool isRunning() const = 0;
    // Throws AudioEngineError with a description.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Stops pulling audio while idle but may keep the output open, so that the next
    // start() resumes at once; an engine that cannot keep it open stops.
    virtual void pause() { stop(); }
    // Drops everything scheduled and forgets the running state.
    virtual void reset() = 0;
    // Why the engine can produce no sound even while running (no sound server), or absent.
    virtual std::optional<std::string> unavailableReason() const = 0;

    // The output device's format for bus 0; 0 Hz or 0 channels when it is not known.
    virtual AudioFormat outputFormat() const = 0;
    // Sets the device the output goes to; 0 or a failure status.
    virtual int setCurrentDevice(std::uint32_t deviceID) = 0;

    virtual bool isAttached(AudioNode node) const = 0;
    virtual void attach(AudioNode node) = 0;
    virtual void connectPlayer(AudioPlayer player, const AudioFormat& format) = 0;
    virtual void disconnectPlayer(AudioPlayer player) = 0;
    // Mixer -> gain -> limiter -> output, all in `format`.
    virtual void connectGainStage(const AudioFormat& format) = 0;
    virtual void disconnectGainStage() = 0;

    virtual void setGlobalGainDecibels(float decibels) = 0;
    virtual void setLimiterBypassed(bool bypassed) = 0;
    virtual void setPlayerVolume(AudioPlayer player, float volume) = 0;
    virtual void setPlayerPan(AudioPlayer player, float pan) = 0;

    // Appends a buffer in the player's connection format. `completion` (may be empty) runs
    // on another thread once the buffer has played or was dropped by stopPlayer()/reset().
    virtual void schedule(AudioPlayer player, SharedAudioBuffer buffer,
                          std::function<void()> completion) = 0;
    virtual void play(AudioPlayer player) = 0;
    virtual void stopPlayer(AudioPlayer player) = 0;
    virtual bool isPlaying(AudioPlayer player) const = 0;

    // Called on another thread when the output's configuration changed by itself.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

} // namespace orvanta
