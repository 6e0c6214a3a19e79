#include "OrvantaKit/capture/WindowCaptureFrameSource.hpp"

#include "OrvantaKit/capture/WindowPickerPolicy.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

#include <map>

namespace orvanta {

WindowCaptureFrameSource::WindowCaptureFrameSource(std::shared_ptr<WindowSystem> windowSystem,
                                                   std::string ownBundleIdentifier,
                                                   ClockFunction now)
    : windowSystem_(std::move(windowSystem)), ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      now_(std::move(now)) {}

WindowCaptureFrameSource::~WindowCaptureFrameSource() {
    stop();
}

std::vector<CaptureTarget> WindowCaptureFrameSource::availableTargets() {
    auto exclusions = CaptureTargetRules::ownWindowExclusions(ownBundleIdentifier_);
    std::vector<WindowRecord> windows = windowSystem_->listWindows();
    std::vector<WindowPickerPolicy::Candidate> candidates;
    std::map<std::string, const WindowRecord*> byID;
    for (const WindowRecord& window : windows) {
        std::string id = std::to_string(window.windowID);
        candidates.push_back({id, window.applicationName, window.title, window.frame.width,
                              window.frame.height, window.isOnScreen, window.windowLayer()});
        byID[id] = &window;
    }
    std::vector<CaptureTarget> targets;
    for (const auto& candidate : WindowPickerPolicy::filteredAndRanked(candidates)) {
        if (auto target = CaptureTargetRules::makeCaptureTarget(*byID.at(candidate.id), exclusions))
            targets.push_back(std::move(*target));
    }
    return targets;
}

std::optional<std::uint32_t> WindowCaptureFrameSource::parseWindowID(const std::string& id) {
    if (id.empty() || id.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return std::uint32_t(value);
}

void WindowCaptureFrameSource::start(const CaptureTarget& target) {
    stop();
    auto windowID = parseWindowID(target.id);
    if (!windowID)
        throw OrvantaError::captureUnavailable();
    std::vector<WindowRecord> windows = windowSystem_->listWindows();
    const WindowRecord* window = nullptr;
    for (const WindowRecord& candidate : windows) {
        if (candidate.windowID == *windowID) {
            window = &candidate;
            break;
        }
    }
    if (!window)
        throw OrvantaError::captureUnavailable();

    std::uint64_t generation;
    {
        std::lock_guard lock(stateLock_);
        generation = ++generation_;
    }
    WindowSystem::StreamHandlers handlers;
    handlers.onFrame = [this, generation](Image image) {
        // A frame from a stream that is being replaced must not survive the switch. One
        // that comes while the start is still returning is kept: a still window may send
        // no other.
        std::lock_guard lock(stateLock_);
        if (generation == generation_)
            latestFrameStore_.set(CapturedFrame{std::move(image), now_()});
    };
    handlers.onStopped = [this, generation] { handleStreamStopped(generation); };

    std::unique_ptr<WindowStream> stream;
    try {
        stream = windowSystem_->startStream(*windowID, makeStreamConfiguration(window->frame),
                                            std::move(handlers));
    } catch (...) {
        latestFrameStore_.clear();
        throw OrvantaError::captureUnavailable();
    }
    std::optional<CaptureTarget> started;
    if (auto chosen = stream->chosenWindow())
        started = CaptureTarget{.id = std::to_string(chosen->windowID),
                                .appName = chosen->applicationName.value_or(target.appName),
                                .title = chosen->title.value_or(target.title),
                                .isOnScreen = chosen->isOnScreen};
    std::lock_guard lock(stateLock_);
    startedTarget_ = std::move(started);
    if (generation == generation_)
        stream_ = std::move(stream);
    // Otherwise the window closed before the stream was stored; `stream` ends here.
}

void WindowCaptureFrameSource::stop() {
    std::unique_ptr<WindowStream> stream;
    {
        std::lock_guard lock(stateLock_);
        stream = std::move(stream_);
        ++generation_;
        startedTarget_.reset();
    }
    // The stream ends before the frame is cleared, so no late frame survives the stop.
    if (stream)
        stream->stop(stopTimeoutSeconds);
    latestFrameStore_.clear();
}

void WindowCaptureFrameSource::handleStreamStopped(std::uint64_t generation) {
    std::unique_ptr<WindowStream> ended;
    std::function<void()> callback;
    {
        std::lock_guard lock(stateLock_);
        if (generation == generation_) {
            ended = std::move(stream_);
            ++generation_;
            callback = onCaptureEnded_;
        }
    }
    latestFrameStore_.clear();
    if (ended)
        ended->stop(0); // on the stream's own thread: releases it without waiting
    if (callback)
        callback();
}

std::optional<CaptureTarget> WindowCaptureFrameSource::startedTarget() const {
    std::lock_guard lock(stateLock_);
    return startedTarget_;
}

void WindowCaptureFrameSource::setOnCaptureEnded(std::function<void()> callback) {
    std::lock_guard lock(stateLock_);
    onCaptureEnded_ = std::move(callback);
}

} // namespace orvanta
