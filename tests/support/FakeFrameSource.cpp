#include "tests/support/FakeFrameSource.hpp"

namespace orvanta::testing {

std::vector<CaptureTarget> FakeFrameSource::availableTargets() {
    std::lock_guard lock(mutex_);
    return targets_;
}

void FakeFrameSource::start(const CaptureTarget&) {
    std::lock_guard lock(mutex_);
    ++startCount_;
    if (startError_)
        std::rethrow_exception(startError_);
}

std::optional<CapturedFrame> FakeFrameSource::latestFrame() {
    std::lock_guard lock(mutex_);
    return frame_;
}

void FakeFrameSource::stop() {
    std::lock_guard lock(mutex_);
    ++stopCount_;
}

void FakeFrameSource::setOnCaptureEnded(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onCaptureEnded_ = std::move(callback);
}

void FakeFrameSource::setTargets(std::vector<CaptureTarget> targets) {
    std::lock_guard lock(mutex_);
    targets_ = std::move(targets);
}

void FakeFrameSource::setFrame(std::optional<CapturedFrame> frame) {
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
}

void FakeFrameSource::failStarts(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    startError_ = std::move(error);
}

bool FakeFrameSource::isCaptureShown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void FakeFrameSource::setOnShownChanged(std::function<void(bool shown)> callback) {
    std::lock_guard lock(mutex_);
    onShownChanged_ = std::move(callback);
}

void FakeFrameSource::setShown(bool shown) {
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(mutex_);
        shown_ = shown;
        callback = onShownChanged_;
    }
    if (callback)
        callback(shown);
}

void FakeFrameSource::endCapture() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback = onCaptureEnded_;
    }
    if (callback)
        callback();
}

int FakeFrameSource::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

int FakeFrameSource::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

CapturedFrame greyFrame(double level, Instant timestamp, int width, int height) {
    return CapturedFrame{Image::filled(width, height, level, level, level), timestamp};
}

} // namespace orvanta::testing
