#pragma once

#include <cstddef>
#include <deque>
#include <vector>

namespace orvanta {

// A look-ahead peak limiter on interleaved frames. Every output sample stays within
// the ceiling: the gain needed for each frame is known `lookahead` frames before that
// frame leaves, and the gain ramps down over that window and recovers with `release`.
// Bypassed, samples pass unchanged and without delay.
class PeakLimiter {
  public:
    PeakLimiter(double sampleRate, std::size_t channelCount, double lookaheadSeconds = 0.005,
                double releaseSeconds = 0.05, float ceiling = 0.99f);

    void setBypassed(bool bypassed);
    bool isBypassed() const { return bypassed_; }
    void reset();
    void process(float* interleaved, std::size_t frames);

  private:
    std::size_t channels_;
    std::size_t lookahead_;
    double releaseStep_;
    float ceiling_;
    bool bypassed_ = true;

    std::vector<float> delay_; // lookahead frames, interleaved ring
    std::size_t delayPosition_ = 0;
    std::deque<std::pair<std::size_t, float>> minimum_; // (frame index, required gain)
    std::vector<double> smoothing_;                     // lookahead + 1 gains, ring
    std::size_t smoothingPosition_ = 0;
    double smoothingSum_ = 0;
    double released_ = 1;
    std::size_t frameIndex_ = 0;
};

} // namespace orvanta
