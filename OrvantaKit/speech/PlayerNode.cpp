#include "OrvantaKit/speech/PlayerNode.hpp"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace orvanta {

PlayerNode::PlayerNode() = default;

PlayerNode::~PlayerNode() {
    if (resampler_)
        src_delete(static_cast<SRC_STATE*>(resampler_));
}

void PlayerNode::connect(const AudioFormat& format) {
    connection_ = format;
    if (resampler_)
        src_delete(static_cast<SRC_STATE*>(resampler_));
    resampler_ = nullptr;
    resamplerRatio_ = 0;
    pending_.clear();
}

void PlayerNode::disconnect() {
    connect(AudioFormat{});
}

void PlayerNode::schedule(SharedAudioBuffer buffer, Completion completion) {
    queue_.push_back({std::move(buffer), std::move(completion), 0});
}

void PlayerNode::stop(std::vector<Completion>& dropped) {
    playing_ = false;
    for (auto& scheduled : queue_) {
        if (scheduled.completion)
            dropped.push_back(std::move(scheduled.completion));
    }
    queue_.clear();
    resetResampler();
}

void PlayerNode::resetResampler() {
    pending_.clear();
    if (resampler_)
        src_reset(static_cast<SRC_STATE*>(resampler_));
}

std::size_t PlayerNode::pull(float* destination, std::size_t frames,
                             std::vector<Completion>& finished) {
    const std::uint32_t channels = connection_.channelCount;
    std::size_t written = 0;
    while (written < frames && !queue_.empty()) {
        Scheduled& front = queue_.front();
        const AudioBuffer& buffer = *front.buffer;
        std::size_t count = std::min(frames - written, buffer.frameCount - front.position);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                std::uint32_t from = std::min(c, buffer.format.channelCount - 1);
                destination[(written + i) * channels + c] = buffer.sample(from, front.position + i);
            }
        }
        written += count;
        front.position += count;
        if (front.position >= buffer.frameCount) {
            if (front.completion)
                finished.push_back(std::move(front.completion));
            queue_.pop_front();
        }
    }
    return written;
}

void PlayerNode::renderAdding(float* mix, std::size_t frames, const AudioFormat& output,
                              std::vector<Completion>& finished) {
    const double outputRate = output.sampleRate;
    const std::uint32_t outputChannels = output.channelCount;
    if (!playing_ || !isConnected() || (queue_.empty() && pending_.empty())) {
        resetResampler();
        return;
    }
    const std::uint32_t channels = connection_.channelCount;
    rendered_.assign(frames * channels, 0.0f);

    if (connection_.sampleRate == outputRate) {
        pull(rendered_.data(), frames, finished);
    } else {
        const double ratio = outputRate / connection_.sampleRate;
        if (!resampler_ || resamplerRatio_ != ratio) {
            if (resampler_)
                src_delete(static_cast<SRC_STATE*>(resampler_));
            int error = 0;
            resampler_ = src_new(SRC_SINC_BEST_QUALITY, int(channels), &error);
            resamplerRatio_ = ratio;
            pending_.clear();
            if (!resampler_)
                return;
        }
        std::size_t produced = 0;
        while (produced < frames) {
            std::size_t wanted = std::size_t(std::ceil(double(frames - produced) / ratio)) + 1;
            std::size_t have = pending_.size() / channels;
            if (have < wanted) {
                source_.assign((wanted - have) * channels, 0.0f);
                std::size_t got = pull(source_.data(), wanted - have, finished);
                // Past the last buffer the resampler still gets silence, so its tail plays out.
                (void)got;
                pending_.insert(pending_.end(), source_.begin(), source_.end());
            }
            SRC_DATA data{};
            data.data_in = pending_.data();
            data.input_frames = long(pending_.size() / channels);
            data.data_out = rendered_.data() + produced * channels;
            data.output_frames = long(frames - produced);
            data.src_ratio = ratio;
            if (src_process(static_cast<SRC_STATE*>(resampler_), &data) != 0)
                break;
            pending_.erase(pending_.begin(), pending_.begin() + data.input_frames_used * channels);
            produced += std::size_t(data.output_frames_gen);
            if (data.output_frames_gen == 0 && data.input_frames_used == 0)
                break;
        }
        if (queue_.empty())
            pending_.clear(); // nothing more to play: the next buffer starts afresh
    }

    // Balance: -1 keeps only the left channel, +1 only the right; mono sources go to both.
    // Wider outputs: the front pair as stereo; the other speakers of a side only as far
    // as the balance leans to that side; centre and the rest stay silent.
    const float leftGain = volume_ * std::min(1.0f, 1.0f - pan_);
    const float rightGain = volume_ * std::min(1.0f, 1.0f + pan_);
    const float leftSideGain = volume_ * std::max(0.0f, -pan_);
    const float rightSideGain = volume_ * std::max(0.0f, pan_);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const float* in = rendered_.data() + frame * channels;
        float* out = mix + frame * outputChannels;
        float left = in[0];
        float right = channels > 1 ? in[1] : in[0];
        if (outputChannels == 1) {
            out[0] += volume_ * (channels > 1 ? 0.5f * (left + right) : left);
            continue;
        }
        if (output.speakers.size() != outputChannels) {
            out[0] += left * leftGain;
            out[1] += right * rightGain;
            continue;
        }
        for (std::uint32_t c = 0; c < outputChannels; ++c) {
            switch (output.speakers[c]) {
            case SpeakerPosition::frontLeft:
                out[c] += left * leftGain;
                break;
            case SpeakerPosition::frontRight:
                out[c] += right * rightGain;
                break;
            case SpeakerPosition::left:
                out[c] += left * leftSideGain;
                break;
            case SpeakerPosition::right:
                out[c] += right * rightSideGain;
                break;
            case SpeakerPosition::other:
                break;
            }
        }
    }
}

} // namespace orvanta
