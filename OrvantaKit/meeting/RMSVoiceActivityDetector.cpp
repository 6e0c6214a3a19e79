#include "OrvantaKit/meeting/RMSVoiceActivityDetector.hpp"

#include <algorithm>
#include <cmath>

namespace orvanta {

RMSVoiceActivityDetector::Configuration::Configuration(float threshold, double attackSeconds,
                                                       double hangoverSeconds)
    : threshold(std::max(threshold, 0.0f)), attack(std::max(attackSeconds, 0.0)),
      hangover(std::max(hangoverSeconds, 0.0)) {}

RMSVoiceActivityDetector::RMSVoiceActivityDetector(Configuration configuration)
    : configuration_(configuration) {}

float RMSVoiceActivityDetector::rmsLevel(std::span<const float> samples) {
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * double(sample);
    return float(std::sqrt(sum / double(samples.size())));
}

bool RMSVoiceActivityDetector::process(std::span<const float> samples, double sampleRate,
                                       std::uint32_t channelCount) {
    if (samples.empty()) {
        lastRMSLevel_ = 0;
        return isHumanSpeaking_;
    }
    lastRMSLevel_ = rmsLevel(samples);
    if (!(sampleRate > 0))
        return isHumanSpeaking_;
    const double channels = channelCount > 1 ? double(channelCount) : 1.0;
    const double duration = double(samples.size()) / (channels * sampleRate);

    if (lastRMSLevel_ >= configuration_.threshold) {
        silenceElapsed_ = 0;
        if (isHumanSpeaking_)
            return true;
        attackElapsed_ += duration;
        if (attackElapsed_ >= configuration_.attack)
            isHumanSpeaking_ = true;
        return isHumanSpeaking_;
    }
    attackElapsed_ = 0;
    if (!isHumanSpeaking_)
        return false;
    silenceElapsed_ += duration;
    if (silenceElapsed_ >= configuration_.hangover) {
        isHumanSpeaking_ = false;
        silenceElapsed_ = 0;
    }
    return isHumanSpeaking_;
}

void RMSVoiceActivityDetector::reset() {
    isHumanSpeaking_ = false;
    lastRMSLevel_ = 0;
    attackElapsed_ = 0;
    silenceElapsed_ = 0;
}

} // namespace orvanta
