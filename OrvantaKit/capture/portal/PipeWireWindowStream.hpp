#pragma once

#include "OrvantaKit/capture/ScreenCastStreamEnd.hpp"
#include "OrvantaKit/capture/WindowSystem.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_buffer;
struct spa_source;

namespace orvanta::portal {

// Receives one window's pictures from the PipeWire stream a screen-cast portal opened,
// on a PipeWire thread of its own. It takes shared-memory buffers only, asks for at most
// one frame a second (and converts at most that many), applies the crop that places the
// window in its screen-sized buffer, skips buffers marked corrupted, and converts only
// the newest buffer. The stream ends (onStopped) when it pauses after streaming, fails,
// or loses its connection.
class PipeWireWindowStream : public WindowStream {
  public:
    // Takes over `pipeWireFd`. Throws std::runtime_error with a sentence when the
    // stream cannot be set up.
    static std::unique_ptr<PipeWireWindowStream> start(int pipeWireFd, std::uint32_t nodeID,
                                                       double minimumFrameIntervalSeconds,
                                                       WindowSystem::StreamHandlers handlers);
    ~PipeWireWindowStream() override;

    void stop(double timeoutSeconds) override;

    // Reports the end of the stream from outside (the portal session closed), once.
    void endFromOutside();

    struct Consumer; // the PipeWire thread's state

  private:
    explicit PipeWireWindowStream(std::shared_ptr<Consumer> consumer);
    std::shared_ptr<Consumer> consumer_;
};

} // namespace orvanta::portal
