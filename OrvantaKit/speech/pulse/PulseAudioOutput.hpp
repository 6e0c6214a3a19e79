#pragma once

#include "OrvantaKit/core/pulse/PulseContext.hpp"
#include "OrvantaKit/speech/AudioOutputBackend.hpp"

#include <memory>

#include <pulse/channelmap.h>

struct pa_stream;

namespace orvanta {

// A PulseAudio playback stream (32-bit float, the sink's rate; mono, stereo, or the
// channels and channel map of a wider sink) connected to the chosen sink and filled from
// the render callback on the main loop's thread. Where the user moves the stream stays
// the user's choice; a server that comes back after a crash counts as a changed output.
// A stream the server stops asking to fill (a frozen server) counts as a lost server.
// While idle the stream is corked, so that the sink can sleep and wakes at once.
class PulseAudioOutput : public AudioOutputBackend {
  public:
    explicit PulseAudioOutput(std::shared_ptr<PulseContext> context);
    ~PulseAudioOutput() override;

    AudioFormat deviceFormat(std::optional<std::uint32_t> deviceID) override;
    int checkDevice(std::uint32_t deviceID) override;
    void start(std::optional<std::uint32_t> deviceID, const AudioFormat& format,
               RenderCallback render) override;
    void stop() override;
    void pause() override;
    bool resume() override;
    std::optional<std::string> unavailableReason() const override { return std::nullopt; }
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    struct Stream; // what the loop's callbacks see

  private:
    struct SinkFormat {
        std::string name;
        AudioFormat format;
        pa_channel_map channelMap{}; // set for sinks wider than stereo
    };
    // The chosen sink (the default sink when `deviceID` is absent), or nothing.
    std::optional<SinkFormat> querySink(std::optional<std::uint32_t> deviceID);

    std::shared_ptr<PulseContext> context_;
    int connectionListener_ = 0;
    std::unique_ptr<Stream> stream_;
    std::function<void()> configurationChanged_; // read on the loop's thread, under its lock
};

} // namespace orvanta
