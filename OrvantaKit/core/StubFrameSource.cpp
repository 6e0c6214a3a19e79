#include "OrvantaKit/core/StubFrameSource.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"

namespace orvanta {

StubFrameSource::StubFrameSource(ClockFunction clock)
    : clock_(clock ? std::move(clock) : ClockFunction(systemNow)) {}

std::vector<CaptureTarget> StubFrameSource::availableTargets() {
    return {CaptureTarget{"stub-target", "Stub Meeting App", "Shared Screen", true}};
}

void StubFrameSource::start(const CaptureTarget& target) {
    Image image = Image::filled(frameWidth, frameHeight, 0.12, 0.39, 0.82, 1.0);
    if (image.isNull())
        throw OrvantaError::captureUnavailable();
    CapturedFrame frame{image, clock_()};
    std::lock_guard lock(mutex_);
    currentTarget_ = target;
    currentFrame_ = std::move(frame);
}

std::optional<CapturedFrame> StubFrameSource::latestFrame() {
    std::lock_guard lock(mutex_);
    return currentFrame_;
}

void StubFrameSource::stop() {
    std::lock_guard lock(mutex_);
    currentTarget_.reset();
    currentFrame_.reset();
}

} // namespace orvanta
