#pragma once

#include "Orvanta/app/MainThread.hpp"
#include "OrvantaKit/core/Clock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta::app {

// The watch's one-second tick on the main thread, kept just behind the frame source's
// own one-second capture: each tick is placed `captureLagSeconds` after the newest frame's
// capture time (repeating every second), so a new picture is looked at about a tenth
// of a second after it was taken, not up to a second later. Main thread only.
class TickTimer {
  public:
    static constexpr double intervalSeconds = 1.0;
    static constexpr double captureLagSeconds = 0.1;
    // Never two ticks closer than this, whatever the capture times do.
    static constexpr double minimumGapSeconds = 0.5;

    using LatestCaptureTime = std::function<std::optional<Instant>()>;

    TickTimer(std::shared_ptr<MainThread> mainThread, LatestCaptureTime latestCaptureTime,
              ClockFunction clock, std::function<void()> tick);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    void start();
    void stop();
    bool isRunning() const;

    // Seconds from `now` to the next tick: `captureLagSeconds` after a whole number of
    // intervals past `lastCapture`, at least `minimumGapSeconds` away; one interval
    // without a capture time.
    static double delayUntilNextTick(std::optional<Instant> lastCapture, Instant now);

  private:
    struct Shared {
        std::uint64_t generation = 0;
        bool running = false;
    };
    void schedule(std::uint64_t generation);

    std::shared_ptr<MainThread> mainThread_;
    LatestCaptureTime latestCaptureTime_;
    ClockFunction clock_;
    std::function<void()> tick_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace orvanta::app
