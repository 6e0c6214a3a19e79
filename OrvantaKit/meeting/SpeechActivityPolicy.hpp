#pragma once

#include "OrvantaKit/core/Clock.hpp"
#include "OrvantaKit/meeting/SpeechActivitySource.hpp"

#include <optional>
#include <string>

namespace orvanta {

// Decides whether an automatic description is spoken now, spoken quieter, or held
// back until the people in the meeting pause. Not synchronised: the caller serialises
// every call (the watch coordinator calls it under its own lock).
class SpeechActivityPolicy {
  public:
    enum class Mode { hold, duck, disabled };

    static constexpr double defaultGapDebounce = 0.4;
    static constexpr double defaultMaximumHold = 12;
    static constexpr double defaultDuckedVolume = 0.35;

    struct Configuration {
        Mode mode = Mode::hold;
        // Seconds of silence before a held text is released.
        double gapDebounce = defaultGapDebounce;
        // Seconds from the first held text to a forced release.
        double maximumHold = defaultMaximumHold;
        double duckedVolume = defaultDuckedVolume;

        Configuration() = default;
        // Negative durations become 0; the volume is clamped to [0, 1].
        Configuration(Mode mode, double gapDebounce, double maximumHold, double duckedVolume);
        bool operator==(const Configuration&) const = default;
    };

    struct Decision {
        enum class Kind { speakNow, duck, noAction, hold };
        Kind kind = Kind::noAction;
        std::string text;
        double volume = 1.0; // only meaningful for duck

        static Decision speakNow(std::string text) {
            return {Kind::speakNow, std::move(text), 1.0};
        }
        static Decision duck(std::string text, double volume) {
            return {Kind::duck, std::move(text), volume};
        }
        static Decision noAction() { return {Kind::noAction, {}, 1.0}; }
        static Decision hold() { return {Kind::hold, {}, 1.0}; }
        bool operator==(const Decision&) const = default;
    };

    explicit SpeechActivityPolicy(Configuration configuration,
                                  ClockFunction clock = ClockFunction(systemNow));

    // A new automatic description together with the current activity.
    Decision submit(const std::string& text, const SpeechActivity& activity);
    Decision submit(const std::string& text, SpeechActivitySource& source);
    // Re-checks a held description.
    Decision evaluate(const SpeechActivity& activity);
    Decision evaluate(SpeechActivitySource& source);
    // Follows the meeting's talk and pauses without releasing anything, for while a held
    // description has to wait for other reasons.
    void observe(const SpeechActivity& activity) { observe(activity, clock_()); }
    // Forgets the held description, the speaking state and the gap start.
    void reset();

    bool hasPendingDescription() const { return pending_.has_value(); }
    const Configuration& configuration() const { return configuration_; }
    void setConfiguration(const Configuration& configuration) { configuration_ = configuration; }

  private:
    struct PendingDescription {
        std::string text;
        Instant heldAt;
    };

    void observe(const SpeechActivity& activity, Instant now);
    Decision holdDecision(Instant now);
    Decision releasePending();

    Configuration configuration_;
    ClockFunction clock_;
    std::optional<PendingDescription> pending_;
    bool humanIsSpeaking_ = false;
    std::optional<Instant> gapStartedAt_;
};

} // namespace orvanta
