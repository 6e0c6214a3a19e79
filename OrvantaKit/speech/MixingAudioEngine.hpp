#pragma once

#include "OrvantaKit/speech/AudioEngine.hpp"
#include "OrvantaKit/speech/AudioOutputBackend.hpp"
#include "OrvantaKit/speech/PeakLimiter.hpp"
#include "OrvantaKit/speech/PlayerNode.hpp"

#include <memory>
#include <mutex>
#include <set>

namespace orvanta {

// The kit's own audio graph: speech and earcon players into a mixer, a gain stage in
// decibels and a look-ahead peak limiter, pulled by an output backend on its thread.
class MixingAudioEngine : public AudioEngine {
  public:
    explicit MixingAudioEngine(std::unique_ptr<AudioOutputBackend> backend);
    ~MixingAudioEngine() override;

    bool isRunning() const override;
    void start() override;
    void stop() override;
    void pause() override;
    void reset() override;
    std::optional<std::string> unavailableReason() const override;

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

    // Mixes `frames` frames into `interleaved` in the gain stage's format (the backend's
    // render callback; public so the graph can be driven without a backend thread).
    void render(float* interleaved, std::size_t frames);

  private:
    PlayerNode& node(AudioPlayer player) {
        return player == AudioPlayer::speech ? speech_ : earcon_;
    }
    const PlayerNode& node(AudioPlayer player) const {
        return player == AudioPlayer::speech ? speech_ : earcon_;
    }
    static void runAll(std::vector<PlayerNode::Completion>& completions);

    std::unique_ptr<AudioOutputBackend> backend_;
    std::optional<std::uint32_t> currentDevice_;
    std::set<AudioNode> attached_;
    bool running_ = false; // touched only by the controlling thread
    bool paused_ = false;  // the backend holds its output open while idle

    mutable std::mutex renderMutex_; // guards everything the render thread reads below
    PlayerNode speech_;
    PlayerNode earcon_;
    AudioFormat gainFormat_;
    float linearGain_ = 1;
    bool limiterBypassed_ = true;
    std::unique_ptr<PeakLimiter> limiter_;
};

} // namespace orvanta
