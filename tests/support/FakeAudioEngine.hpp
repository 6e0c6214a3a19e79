#pragma once

#include "OrvantaKit/speech/AudioEngine.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanta::testing {

// Records what the output does to its engine; the test completes scheduled buffers.
class FakeAudioEngine : public AudioEngine {
  public:
    struct Scheduled {
        SharedAudioBuffer buffer;
        std::function<void()> completion;
    };

    template <typename F> auto locked(F work) const -> decltype(work()) {
        std::lock_guard lock(mutex_);
        return work();
    }

    bool isRunning() const override;
    void start() override;
    void stop() override;
    void reset() override;
    std::optional<std::string> unavailableReason() const override { return reason; }
    AudioFormat outputFormat() const override;
    int setCurrentDevice(std::uint32_t deviceID) override;
    bool isAttached(AudioNode node) const override;
    void attach(AudioNode node) override;
    void connectPlayer(AudioPlayer player, const AudioFormat& format) override;
    void disconnectPlayer(AudioPlayer player) override;
    void connectGainStage(const AudioFormat& format) override;
    void disconnectGainStage() override;
    void setGlobalGainDecibels(float decibels) override;
    void setLimiterBypassed(bool bypassed) override;
    void setPlayerVolume(AudioPlayer player, float volume) override;
    void setPlayerPan(AudioPlayer player, float pan) override;
    void schedule(AudioPlayer player, SharedAudioBuffer buffer,
                  std::function<void()> completion) override;
    void play(AudioPlayer player) override;
    void stopPlayer(AudioPlayer player) override;
    bool isPlaying(AudioPlayer player) const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    // Plays the oldest scheduled buffer of `player` to its end.
    void completeNext(AudioPlayer player);
    std::size_t scheduledCount(AudioPlayer player);

    // Read with locked() from the test thread.
    std::optional<std::string> startFailure;
    std::optional<std::string> reason;
    AudioFormat hardwareFormat{48000, 2, AudioFormat::float32FormatCode, true, {}};
    std::set<std::uint32_t> failingDevices;
    std::optional<std::uint32_t> currentDevice;
    std::set<AudioNode> attached;
    std::map<AudioPlayer, AudioFormat> connections;
    std::optional<AudioFormat> gainStageFormat;
    float gainDecibels = -99;
    bool limiterBypassed = false;
    std::map<AudioPlayer, float> volumes;
    std::map<AudioPlayer, float> pans;
    std::map<AudioPlayer, std::vector<Scheduled>> scheduled;
    std::map<AudioPlayer, int> scheduleCount;
    std::map<AudioPlayer, int> stopPlayerCount;
    std::set<AudioPlayer> playing;
    std::function<void()> configurationChanged;
    int startCount = 0;
    int stopCount = 0;
    int resetCount = 0;

  private:
    mutable std::mutex mutex_;
    bool running_ = false;
};

} // namespace orvanta::testing
