#pragma once

#include <cstdint>
#include <span>

namespace orvanta {

// Decides from the energy of audio blocks whether someone is speaking. Loud audio must
// accumulate for `attack` seconds before speech is declared, and quiet audio for
// `hangover` seconds before it is withdrawn, so single clicks and short pauses between
// words change nothing. A plain value; not synchronised.
class RMSVoiceActivityDetector {
  public:
    struct Configuration {
        float threshold = 0; // linear RMS of samples in [-1, 1]; a block at or above is loud
        double attack = 0;   // seconds of loud audio before speaking is declared
        double hangover = 0; // seconds of quiet audio before speaking is withdrawn

        Configuration() = default;
        // Negative values become 0.
        Configuration(float threshold, double attackSeconds, double hangoverSeconds);
        bool operator==(const Configuration&) const = default;
    };

    explicit RMSVoiceActivityDetector(Configuration configuration);

    // Square root of the mean of the squares; 0 for no samples.
    static float rmsLevel(std::span<const float> samples);

    // Feeds one block of interleaved samples; returns the speaking state after it.
    bool process(std::span<const float> samples, double sampleRate, std::uint32_t channelCount);
    void reset();

    const Configuration& configuration() const { return configuration_; }
    bool isHumanSpeaking() const { return isHumanSpeaking_; }
    float lastRMSLevel() const { return lastRMSLevel_; }

  private:
    Configuration configuration_;
    bool isHumanSpeaking_ = false;
    float lastRMSLevel_ = 0;
    double attackElapsed_ = 0;
    double silenceElapsed_ = 0;
};

} // namespace orvanta
