#pragma once

#include "OrvantaKit/speech/AudioOutputBackend.hpp"
#include "OrvantaKit/speech/pulse/PulseContext.hpp"

#include <memory>

struct pa_stream;

namespace orvanta {

// A PulseAudio playback stream (32-bit float, the sink's rate, mono or stereo) connected
// to the chosen sink and filled from the render callback on the main loop's thread.
class PulseAudioOutput : public AudioOutputBackend {
  public:
    explicit PulseAudioOutput(std::shared_ptr<PulseContext> context);
    ~PulseAudioOutput() override;

    AudioFormat deviceFormat(std::optional<std::uint32_t> deviceID) override;
    int checkDevice(std::uint32_t deviceID) override;
    void start(std::optional<std::uint32_t> deviceID, const AudioFormat& format,
               RenderCallback render) override;
    void stop() override;
    std::optional<std::string> unavailableReason() const override { return std::nullopt; }
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    struct Stream; // what the loop's callbacks see

  private:
    std::shared_ptr<PulseContext> context_;
    std::unique_ptr<Stream> stream_;
    std::function<void()> configurationChanged_; // read on the loop's thread, under its lock
};

} // namespace orvanta
