#include "OrvantaKit/watch/ErrorReporter.hpp"

#include "OrvantaKit/core/ErrorMessage.hpp"
#include "OrvantaKit/core/OrvantaError.hpp"

namespace orvanta {
namespace {

UsageErrorKind usageErrorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OrvantaError& e) {
        return e.kind() == OrvantaError::Kind::captureUnavailable
                   ? UsageErrorKind::captureUnavailable
                   : UsageErrorKind::descriptionUnavailable;
    } catch (...) {
        return UsageErrorKind::other;
    }
}

} // namespace

ErrorReporter::ErrorReporter(Dependencies dependencies, const WatchSession& session)
    : dependencies_(std::move(dependencies)), session_(session) {
    if (!dependencies_.screenRecordingPermissionPreflight)
        dependencies_.screenRecordingPermissionPreflight = [] { return true; };
}

bool ErrorReporter::isCaptureUnavailable(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OrvantaError& e) {
        return e.kind() == OrvantaError::Kind::captureUnavailable;
    } catch (...) {
        return false;
    }
}

void ErrorReporter::report(std::exception_ptr error, ErrorMetric metric) {
    if (metric == ErrorMetric::record)
        dependencies_.usageMetrics->recordErrorOccurred(usageErrorKind(error));
    if (isCaptureUnavailable(error))
        speakCaptureGuidanceIfNeeded();
    if (session_.onError)
        session_.onError(userFacingMessage(error));
}

void ErrorReporter::speakCaptureGuidanceIfNeeded() {
    const bool granted = dependencies_.screenRecordingPermissionPreflight();
    const Instant now = dependencies_.clock();
    if (lastCaptureGuidanceAt_ && now - *lastCaptureGuidanceAt_ < guidanceIntervalSeconds)
        return;
    std::string guidance;
    if (!granted)
        guidance = "Orvanta does not have screen recording permission. Open System Settings, "
                   "Privacy and Security, Screen and System Audio Recording, and turn on "
                   "Orvanta.";
    else if (dependencies_.captureGuidance == CaptureGuidance::chooseWindowAgain)
        guidance = chooseWindowAgainGuidance;
    else if (!hasSpokenRestartSuggestion_)
        guidance = "Screen recording permission needs a restart to take effect. Please quit "
                   "Orvanta and open it again.";
    else
        guidance = "Screen recording permission needs a restart to take effect. Please quit "
                   "Orvanta and open it again. If you already restarted, toggle the "
                   "permission off and on in System Settings, then restart once more.";
    lastCaptureGuidanceAt_ = dependencies_.clock();
    if (granted)
        hasSpokenRestartSuggestion_ = true;
    dependencies_.speechOutput->speak(guidance, SpeechQueueing::interrupt);
}

} // namespace orvanta
