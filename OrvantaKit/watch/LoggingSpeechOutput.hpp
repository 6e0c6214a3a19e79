#pragma once

#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

namespace orvanta {

// Prints what it would say instead of speaking; reports no playback.
class LoggingSpeechOutput : public SpeechOutputting {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    // Lines go to `out` (standard output by default) and debug lines to `debugLog`.
    explicit LoggingSpeechOutput(std::ostream& out, LogFunction debugLog = {});
    LoggingSpeechOutput();

    void speak(const std::string& text, SpeechQueueing queueing) override;
    void stopSpeaking() override;
    // The kit has no alert sound of its own: the earcon is printed and logged only.
    void playChangeEarcon() override;
    void playAcknowledgmentSound() override;
    bool panLeft() const override { return panLeft_; }
    void setPanLeft(bool panLeft) override { panLeft_ = panLeft; }

  private:
    void print(const std::string& line);

    std::ostream& out_;
    LogFunction debugLog_;
    std::mutex printMutex_;
    std::atomic<bool> panLeft_{true};
};

} // namespace orvanta
