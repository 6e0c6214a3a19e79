#include "OrvantaKit/watch/LoggingSpeechOutput.hpp"

#include "OrvantaKit/core/DebugLog.hpp"

#include <iostream>

namespace orvanta {

LoggingSpeechOutput::LoggingSpeechOutput(std::ostream& out, LogFunction debugLog)
    : out_(out), debugLog_(debugLog ? std::move(debugLog) : LogFunction(OrvantaDebugLog::record)) {}

LoggingSpeechOutput::LoggingSpeechOutput() : LoggingSpeechOutput(std::cout) {}

void LoggingSpeechOutput::speak(const std::string& text, SpeechQueueing queueing) {
    const bool interrupting = queueing == SpeechQueueing::interrupt;
    debugLog_(std::string("speakRequested interrupting=") + (interrupting ? "true" : "false") +
              " text=" + text);
    print(std::string("[Speech][") + (interrupting ? "interrupting" : "queued") +
          "][pan=" + (panLeft_ ? "left" : "center") + "] " + text);
}

void LoggingSpeechOutput::stopSpeaking() {
    print("[Speech] stop");
}

void LoggingSpeechOutput::playChangeEarcon() {
    debugLog_("earconScheduled frames=system format=NSSound.beep");
    print("[Speech] earcon");
}

void LoggingSpeechOutput::playAcknowledgmentSound() {
    print("[Speech] acknowledgment");
}

void LoggingSpeechOutput::print(const std::string& line) {
    // One writer at a time, so lines from the tick and from describe tasks never interleave.
    std::lock_guard lock(printMutex_);
    out_ << line << '\n' << std::flush;
}

} // namespace orvanta
