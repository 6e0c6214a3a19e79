/*
 * Each poll turns the watched window into a process ID and hands it to the follower, which feeds
 * the shared activity source; a repeating timer drives the polls once start() runs. The lookup
 * state is guarded by a mutex. A window's process is looked up once per window and kept, while a
 * chosen program's process is looked up again on every poll.
 */
#include "Orvanta/app/MeetingAudioWatch.hpp"

namespace orvanta::app {

// environment_ is moved in first, so the source and follower read its clock after the move.
MeetingAudioWatch::MeetingAudioWatch(Environment environment)
    : environment_(std::move(environment)),
      source_(std::make_shared<ForwardingSpeechActivitySource>(environment_.clock)),
      follower_(source_, {threshold, attackSeconds, hangoverSeconds}, environment_.makeBackend,
                environment_.log, environment_.clock),
      timer_("meeting-audio", pollIntervalSeconds, [this] { poll(); }) {}

// Cancelled in the body, before any member is destroyed, so no poll runs against a follower being
// torn down.
MeetingAudioWatch::~MeetingAudioWatch() {
    timer_.cancel();
}

void MeetingAudioWatch::start() {
    timer_.start();
}

void MeetingAudioWatch::poll() {
    std::optional<CaptureTarget> target;
    if (environment_.enabled())
        target = environment_.watchedTarget();
    std::optional<std::uint32_t> processID;
    bool tellProcessUnknown = false;
    {
        std::lock_guard lock(mutex_);
        if (!target) {
            lastTargetID_.reset();
        } else if (target->id != lastTargetID_ && environment_.processID) {
            // A window's process does not change: it is asked once per watched window.
            lastTargetID_ = target->id;
            lastProcessID_ = environment_.processID(target->id);
            if (!lastProcessID_ && environment_.log)
                environment_.log("meetingAudio notListening reason=noProcessID window=" +
                                 target->id);
        }
        if (target)
            processID = lastProcessID_;
        // Looked up on every poll: the chosen program may start, end or start again.
        if (target && !processID && environment_.chosenProgram && environment_.processOfProgram)
            if (auto program = environment_.chosenProgram())
                processID = environment_.processOfProgram(*program);
        if (target && !processID && !toldProcessUnknown_) {
            toldProcessUnknown_ = true;
            tellProcessUnknown = true;
        }
    }
    // Called after the lock is released, and only on the first miss of the run.
    if (tellProcessUnknown && environment_.processUnknown)
        environment_.processUnknown();
    follower_.follow(processID);
    follower_.poll();
}

} // namespace orvanta::app
