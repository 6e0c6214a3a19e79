#pragma once

#include "OrvantaKit/meeting/ProcessAudioTapBackend.hpp"

#include <pulse/introspect.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanta {

class PulseContext;
struct PulseSinkInput;
struct PulseTapStream;

// Process taps on a PulseAudio server (or PipeWire's PulseAudio server). The process is
// a process ID together with all its descendants, since browsers play from child
// processes; its "devices" are its playing (not corked) sink inputs, found through
// `application.process.id`. Each sink input is recorded alone through its sink's monitor
// (pa_stream_set_monitor_stream) as float32 stereo, mixed down here to mono, in
// fragments of about 20 ms; every buffer carries its sink input as stream ID. Only
// `observe` taps exist here: a muted sink input is silent on its monitor too.
class PulseProcessAudioTapBackend : public ProcessAudioTapBackend {
  public:
    explicit PulseProcessAudioTapBackend(std::shared_ptr<PulseContext> context);
    ~PulseProcessAudioTapBackend() override;

    std::uint32_t createTap(std::uint32_t processID, AudioTapMode mode) override;
    std::string tapUID(std::uint32_t tapID) override;
    std::uint32_t createPrivateAggregate(const std::string& tapUID) override;
    AudioTapFormat tapFormat(std::uint32_t tapID) override;
    std::uint64_t installInputHandler(std::uint32_t aggregateID, const AudioTapFormat& format,
                                      InputHandler handler) override;
    void start(std::uint32_t aggregateID, std::uint64_t handlerID) override;
    void stop(std::uint32_t aggregateID, std::uint64_t handlerID) override;
    void removeInputHandler(std::uint32_t aggregateID, std::uint64_t handlerID) override;
    void destroyAggregate(std::uint32_t aggregateID) override;
    void destroyTap(std::uint32_t tapID) override;
    bool processExists(std::uint32_t processID) override;
    std::vector<std::uint32_t> processDevices(std::uint32_t processID) override;

    // The programs playing now ("firefox-esr", "zoom"), by their sink inputs'
    // application.process.binary, sorted, each once: what the user can choose to hear
    // when a window names no process. Throws AudioTapError when the server cannot say.
    std::vector<std::string> playingPrograms();

    // The sample rate a tap records at when its process plays nothing yet.
    static constexpr double idleSampleRate = 48'000;

  private:
    struct Tap {
        std::uint32_t processID = 0;
        double sampleRate = idleSampleRate;
    };
    struct Handler {
        std::uint32_t aggregateID = 0;
        AudioTapFormat format;
        std::shared_ptr<InputHandler> handler;
        std::vector<std::unique_ptr<PulseTapStream>> streams;
    };

    // The process's playing sink inputs, in index order. Throws AudioTapError with
    // `operation` when the server cannot list them.
    std::vector<PulseSinkInput> sinkInputsOf(std::uint32_t processID, const char* operation);
    // Runs one sink input listing into `query` through `collect`, which sets `failed` on a
    // broken entry; the server's error code, 0 when the listing completed.
    std::int32_t listSinkInputs(pa_sink_input_info_cb_t collect, void* query, const bool& failed);
    void disconnect(std::vector<std::unique_ptr<PulseTapStream>>& streams);
    // Runs `work` with the main loop locked, also from the loop's own thread.
    void locked(const std::function<void()>& work);

    std::shared_ptr<PulseContext> context_;
    std::mutex mutex_;
    std::map<std::uint32_t, Tap> taps_;
    std::map<std::uint32_t, std::uint32_t> aggregates_; // aggregate → tap
    std::map<std::uint64_t, Handler> handlers_;
    std::uint32_t nextTapID_ = 1;
    std::uint32_t nextAggregateID_ = 1;
    std::uint64_t nextHandlerID_ = 1;
};

} // namespace orvanta
