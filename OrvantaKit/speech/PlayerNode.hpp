#pragma once

#include "OrvantaKit/speech/AudioFormat.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

// One player of the audio graph: a queue of buffers in its connection format, played
// in order, resampled to the output rate (libsamplerate, best quality), with volume and
// pan. Not thread-safe; the engine guards it.
class PlayerNode {
  public:
    using Completion = std::function<void()>;

    PlayerNode();
    ~PlayerNode();
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;

    void connect(const AudioFormat& format);
    void disconnect();
    bool isConnected() const { return connection_.isValid(); }

    void setVolume(float volume) { volume_ = volume; }
    void setPan(float pan) { pan_ = pan; }
    float volume() const { return volume_; }
    float pan() const { return pan_; }

    void schedule(SharedAudioBuffer buffer, Completion completion);
    void play() { playing_ = true; }
    // Stops and drops every scheduled buffer; their completions are appended to `dropped`.
    void stop(std::vector<Completion>& dropped);
    bool isPlaying() const { return playing_; }

    // Adds this player's next `frames` frames into `mix` (interleaved in `output`'s
    // rate and channels). Completions of buffers that finished are appended.
    void renderAdding(float* mix, std::size_t frames, const AudioFormat& output,
                      std::vector<Completion>& finished);

  private:
    struct Scheduled {
        SharedAudioBuffer buffer;
        Completion completion;
        std::size_t position = 0;
    };

    // Up to `frames` source frames, interleaved in the connection's channel count.
    std::size_t pull(float* destination, std::size_t frames, std::vector<Completion>& finished);
    void resetResampler();

    AudioFormat connection_;
    float volume_ = 1;
    float pan_ = 0;
    bool playing_ = false;
    std::deque<Scheduled> queue_;

    void* resampler_ = nullptr; // SRC_STATE for the connection's channel count
    double resamplerRatio_ = 0;
    std::vector<float> pending_; // source frames pulled but not yet consumed by the resampler
    std::vector<float> source_;
    std::vector<float> rendered_;
};

} // namespace orvanta
