#include "OrvantaKit/meeting/MeetingAudioFollower.hpp"

#include "OrvantaKit/meeting/AudioTapError.hpp"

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
    std::lock_guard lock(mutex_);
    if (processID && processID == processID_ && tap_)
        return;
    stopTap();
    processID_ = processID;
    processGone_ = false;
    lastNote_.clear();
    if (!processID || *processID == 0) {
        processID_.reset();
        note("meetingAudio notListening reason=noProcessID");
        return;
    }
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
    startTap();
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
    auto source = std::make_shared<TapSpeechActivitySource>(detector_, clock_());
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
