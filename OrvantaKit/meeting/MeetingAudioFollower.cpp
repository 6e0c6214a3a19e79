#include "OrvantaKit/meeting/MeetingAudioFollower.hpp"

#include "OrvantaKit/meeting/AudioTapError.hpp"

#include <chrono>
#include <thread>

namespace orvanta {

MeetingAudioFollower::MeetingAudioFollower(
    std::shared_ptr<ForwardingSpeechActivitySource> forwarding,
    RMSVoiceActivityDetector::Configuration detector, BackendFactory makeBackend, LogFunction log,
    ClockFunction clock)
    : forwarding_(std::move(forwarding)), detector_(detector), makeBackend_(std::move(makeBackend)),
      log_(std::move(log)), clock_(std::move(clock)) {}

MeetingAudioFollower::~MeetingAudioFollower() {
    std::lock_guard lock(mutex_);
    stopTap();
}

std::optional<std::uint32_t> MeetingAudioFollower::processID() const {
    std::lock_guard lock(mutex_);
    return processID_;
}

void MeetingAudioFollower::note(const std::string& line) {
    // A retry that fails for the same reason every second says so once.
    if (line == lastNote_)
        return;
    lastNote_ = line;
    if (log_)
        log_(line);
}

void MeetingAudioFollower::follow(std::optional<std::uint32_t> processID) {
    if (processID == 0u)
        processID.reset();
    std::lock_guard lock(mutex_);
    if (processID == processID_)
        return; // poll() retries what failed
    stopTap();
    processID_ = processID;
    processGone_ = false;
    lastNote_.clear();
    if (processID_)
        startTap();
}

void MeetingAudioFollower::poll() {
    std::lock_guard lock(mutex_);
    if (!processID_ || processGone_)
        return;
    if (!tap_) {
        startTap();
        return;
    }
    event_.reset();
    tap_->checkForEvents();
    if (!event_)
        return;
    const std::string pid = std::to_string(*processID_);
    stopTap();
    if (*event_ == AudioTapEvent::processExited) {
        processGone_ = true;
        note("meetingAudio notListening reason=processExited pid=" + pid);
        return;
    }
    note("meetingAudio deviceChanged pid=" + pid);
    waitForStreams();
    startTap();
}

// A program that replaces its player (a browser's audio process during a call) has no
// stream for a moment; waiting that moment keeps the gap short instead of a whole poll.
void MeetingAudioFollower::waitForStreams() {
    for (int attempt = 0; attempt < settleAttempts && backend_; ++attempt) {
        try {
            if (!backend_->processDevices(*processID_).empty())
                return;
        } catch (const std::exception&) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(settleStepSeconds));
    }
}

void MeetingAudioFollower::startTap() {
    const std::string pid = std::to_string(*processID_);
    if (!backend_) {
        try {
            backend_ = makeBackend_();
        } catch (const std::exception& error) {
            note(std::string("meetingAudio notListening reason=noSoundServer detail=") +
                 error.what());
            return;
        }
    }
    auto source = std::make_shared<TapSpeechActivitySource>(detector_, clock_(), clock_);
    std::weak_ptr<TapSpeechActivitySource> weakSource = source;
    auto tap = ProcessAudioTap::create(
        *processID_, AudioTapMode::observe, backend_,
        [weakSource, clock = clock_](const std::vector<AudioTapBuffer>& buffers,
                                     const AudioTapFormat& format) {
            if (auto target = weakSource.lock())
                target->consume(buffers, format, clock());
        },
        [this](AudioTapEvent event) { event_ = event; });
    std::size_t streams = 0;
    try {
        tap->start();
        streams = backend_->processDevices(*processID_).size();
    } catch (const std::exception& error) {
        // The server may have gone: connect afresh on the next try.
        backend_.reset();
        note("meetingAudio notListening reason=tapFailed pid=" + pid + " detail=" + error.what());
        return;
    }
    tap_ = std::move(tap);
    source_ = std::move(source);
    forwarding_->setTarget(source_);
    if (streams == 0)
        note("meetingAudio notListening reason=nothingPlaying pid=" + pid);
    else
        note("meetingAudio listening pid=" + pid + " streams=" + std::to_string(streams));
}

void MeetingAudioFollower::stopTap() {
    if (tap_)
        tap_->stop();
    tap_.reset();
    if (source_)
        source_->tapDidStop(clock_());
    source_.reset();
    forwarding_->setTarget(nullptr);
}

} // namespace orvanta
