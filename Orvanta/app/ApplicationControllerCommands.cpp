// The describe and question commands: the common guard, the acknowledgement sound, the
// question dialog over a frozen frame and its age.
#include "Orvanta/app/AppSettings.hpp"
#include "Orvanta/app/ApplicationController.hpp"
#include "Orvanta/app/CommandGuard.hpp"

namespace orvanta::app {
namespace {

bool passesGuard(RuntimeComposition& composition) {
    auto provisioner = composition.components().modelProvisioner;
    CommandGuard::Checks checks{
        [&] { return composition.permissionCoordinator().isPolling(); },
        [&] { return composition.coordinator()->currentTarget().has_value(); },
        {}};
    if (provisioner)
        checks.modelAvailabilityMessage = [provisioner] {
            return provisioner->availabilityMessage();
        };
    auto refusal = CommandGuard::check(checks);
    if (refusal)
        composition.speechOutput()->speak(refusal->text, refusal->queueing);
    return !refusal;
}

} // namespace

void ApplicationController::describeNow() {
    if (!passesGuard(*composition_))
        return;
    if (appsettings::playDescribeCommandSound.read(*settings_))
        composition_->speechOutput()->playAcknowledgmentSound();
    auto coordinator = composition_->coordinator();
    const VerbosityLevel level = appsettings::verbosityLevel.read(*settings_);
    const OCRGrounding ocrGrounding =
        appsettings::useOCRGrounding.read(*settings_) ? OCRGrounding::on : OCRGrounding::off;
    composition_->runInBackground([coordinator, level, ocrGrounding] {
        try {
            coordinator->describeNow(level, ocrGrounding);
        } catch (const std::exception&) {
            // Spoken and written by the coordinator.
        }
    });
}

void ApplicationController::askAboutCurrentFrame(const std::optional<std::string>& question) {
    // One question at a time: asking again while the dialog is open goes back to it.
    if (!question && dependencies_.shell->focusOpenQuestion())
        return;
    if (!passesGuard(*composition_))
        return;
    // The user is about to type or has just asked: a description still playing would talk
    // over the dialog and the answer.
    composition_->speechOutput()->stopSpeaking();
    auto coordinator = composition_->coordinator();
    std::optional<FrozenFrame> frozen;
    try {
        frozen = coordinator->freezeFrameForQuestion();
    } catch (const std::exception&) {
        speak("Capture unavailable", SpeechQueueing::interrupt);
        return;
    }
    const auto& clock = dependencies_.composition.clock;
    const double age = frozen->age(clock());
    if (auto announcement = frozenFrameAgeAnnouncement(age, frozen->age(clock())))
        speak(*announcement, SpeechQueueing::enqueue);

    std::optional<std::string> asked = question;
    if (!asked) {
        // The dialog comes to the front by itself; raising Orvanta's window too would
        // leave the focus there when the dialog closes.
        asked = dependencies_.shell->askQuestion();
        if (!asked) {
            coordinator->releaseFrozenFrame();
            return;
        }
    }
    // The answer is spoken by the coordinator; it also goes into the transcript, so an
    // answer missed while listening can be read again.
    MainHop<RuntimeComposition> onMain{composition_, composition_->mainThread()};
    composition_->runInBackground([coordinator, onMain, clock, text = *asked] {
        try {
            FrameQuestionAnswer answer = coordinator->answerFrozenFrame(text);
            onMain([text, answer, clock](RuntimeComposition& c) {
                c.transcript().append("Question: " + text + "\nAnswer: " + answer.text, clock());
            });
        } catch (const std::exception&) {
            // Reported by the coordinator through its error callback.
        }
    });
}

} // namespace orvanta::app
