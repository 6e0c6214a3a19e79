#include "OrvantaKit/speech/PeakLimiter.hpp"

#include <algorithm>
#include <cmath>

namespace orvanta {

PeakLimiter::PeakLimiter(double sampleRate, std::size_t channelCount, double lookaheadSeconds,
                         double releaseSeconds, float ceiling)
    : channels_(std::max<std::size_t>(channelCount, 1)),
      lookahead_(std::max<std::size_t>(std::size_t(std::lround(sampleRate * lookaheadSeconds)), 1)),
      releaseStep_(1.0 - std::exp(-1.0 / std::max(sampleRate * releaseSeconds, 1.0))),
      ceiling_(ceiling) {
    reset();
}

void PeakLimiter::setBypassed(bool bypassed) {
    if (bypassed == bypassed_)
        return;
    bypassed_ = bypassed;
    reset();
}

void PeakLimiter::reset() {
    delay_.assign(lookahead_ * channels_, 0.0f);
    delayPosition_ = 0;
    minimum_.clear();
    smoothing_.assign(lookahead_ + 1, 1.0);
    smoothingPosition_ = 0;
    smoothingSum_ = double(lookahead_ + 1);
    released_ = 1;
    frameIndex_ = 0;
}

void PeakLimiter::process(float* interleaved, std::size_t frames) {
    if (bypassed_)
        return;
    for (std::size_t frame = 0; frame < frames; ++frame, ++frameIndex_) {
        float* sample = interleaved + frame * channels_;
        float peak = 0;
        for (std::size_t c = 0; c < channels_; ++c)
            peak = std::max(peak, std::fabs(sample[c]));
        float required = peak > ceiling_ ? ceiling_ / peak : 1.0f;

        // Smallest gain required by any frame within the look-ahead window.
        while (!minimum_.empty() && minimum_.back().second >= required)
            minimum_.pop_back();
        minimum_.emplace_back(frameIndex_, required);
        while (minimum_.front().first + lookahead_ < frameIndex_)
            minimum_.pop_front();
        double windowMinimum = minimum_.front().second;

        // Instant attack, exponential release, never above the window minimum.
        released_ = std::min(windowMinimum, released_ + (1.0 - released_) * releaseStep_);

        // Averaging over lookahead + 1 values each at most the delayed frame's required
        // gain keeps the delayed frame within the ceiling while smoothing the ramp.
        smoothingSum_ += released_ - smoothing_[smoothingPosition_];
        smoothing_[smoothingPosition_] = released_;
        smoothingPosition_ = (smoothingPosition_ + 1) % smoothing_.size();
        float gain = float(smoothingSum_ / double(smoothing_.size()));
        if (smoothingPosition_ == 0) { // refresh the running sum against rounding drift
            smoothingSum_ = 0;
            for (double value : smoothing_)
                smoothingSum_ += value;
        }

        float* delayed = delay_.data() + delayPosition_ * channels_;
        for (std::size_t c = 0; c < channels_; ++c) {
            float out = delayed[c] * gain;
            delayed[c] = sample[c];
            sample[c] = std::clamp(out, -ceiling_, ceiling_);
        }
        delayPosition_ = (delayPosition_ + 1) % lookahead_;
    }
}

} // namespace orvanta
