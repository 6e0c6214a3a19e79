#pragma once

#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/speech/SpeechSynthesizing.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// The process's one owner of espeak-ng, whose state is process-global: every call to
// the library runs on this object's serial queue. Synthesis uses the synchronous mode;
// PCM arrives through espeak-ng's callback and is handed on as float buffers.
class EspeakSynthesizer : public SpeechSynthesizing {
  public:
    // The shared owner; created on first use, it lives until the process ends.
    static std::shared_ptr<EspeakSynthesizer> shared();
    ~EspeakSynthesizer() override;

    // Identifier = the voice file name ("gmw/en-US"), language as reported, quality
    // default; mbrola voices are enhanced and are listed only when their database is
    // installed. Read once: the installed voices do not change while running.
    std::vector<SpeechVoiceDescriptor> availableVoices() override;
    // Words per minute: 80 ... 450, default 175.
    SpeechRateRange rateRange() const override;
    void write(const SpeechUtterance& utterance, BufferCallback callback) override;
    void stopImmediately() override;

    // The initialisation failure, when espeak-ng could not start.
    std::optional<std::string> initializationError();

  private:
    // Only shared() can build one: espeak-ng holds one state per process.
    struct Passkey {};

  public:
    explicit EspeakSynthesizer(Passkey);

  private:
    void initialize();
    void synthesize(std::uint64_t job, const SpeechUtterance& utterance,
                    const BufferCallback& callback);

    SerialQueue queue_;
    // Set once initialize() has run: voices and the error are fixed from then on, so
    // reading them never waits behind a long synthesis on the queue.
    std::promise<void> initialized_;
    std::shared_future<void> ready_;
    int sampleRate_ = 0;
    std::optional<std::string> initializationError_;
    std::vector<SpeechVoiceDescriptor> voices_;
    std::atomic<std::uint64_t> nextJob_{0};
    std::atomic<std::uint64_t> cancelledThrough_{0};
};

} // namespace orvanta
