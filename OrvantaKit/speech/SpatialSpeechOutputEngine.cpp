// The audio side of SpatialSpeechOutput: gain stage, engine start, output device and
// the debounced rebuild after device changes. Everything here runs on the state queue.
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"

#include <cmath>

namespace orvanta {
namespace {

// Speech waits this long for an output (a sound server restarting) before it is dropped.
constexpr double unavailableGiveUpSeconds = 10;
constexpr double retrySeconds = 0.2;
// Retries without anything to say are rarer and quiet.
constexpr double idleRetrySeconds = 2;

} // namespace

void SpatialSpeechOutput::applyVolume(float percent) {
    const float normalized = normalizeVolumePercentage(percent);
    volume_ = normalized;
    const float ratio = normalized / 100.0f;
    const float playerVolume = std::min(ratio, 1.0f);
    engine_->setPlayerVolume(AudioPlayer::speech, playerVolume);
    engine_->setPlayerVolume(AudioPlayer::earcon, playerVolume);
    if (normalized > 100) {
        engine_->setGlobalGainDecibels(20.0f * std::log10(ratio));
        engine_->setLimiterBypassed(false);
    } else {
        engine_->setGlobalGainDecibels(0);
        engine_->setLimiterBypassed(true);
    }
}

std::optional<AudioFormat> SpatialSpeechOutput::connectGainStage() {
    AudioFormat format = engine_->outputFormat();
    if (!format.isValid()) {
        postMixerFormat_.reset();
        if (hasWork() || unavailableSeconds_ < unavailableGiveUpSeconds)
            log("engineRebuildDeferred invalidOut=" + format.outputDescription());
        outputUnavailable();
        return std::nullopt;
    }
    unavailableSeconds_ = 0;
    engine_->disconnectGainStage();
    engine_->connectGainStage(format);
    postMixerFormat_ = format;
    if (format.channelCount == 1)
        log("monoOutput panIneffective");
    return format;
}

bool SpatialSpeechOutput::ensureEngineRunning() {
    if (engine_->isRunning()) {
        lastError_ = engine_->unavailableReason();
        return true;
    }
    try {
        engine_->start();
    } catch (const std::exception& error) {
        lastError_ = std::string("Audio engine failed to start: ") + error.what();
        log("engineFailed error=" + *lastError_);
        return false;
    }
    // A running engine without a sound server still plays (into nothing): say why.
    lastError_ = engine_->unavailableReason();
    AudioFormat format = postMixerFormat_ ? *postMixerFormat_ : engine_->outputFormat();
    log("engineStarted out=" + format.outputDescription());
    return true;
}

void SpatialSpeechOutput::configureSelectedOutputDevice() {
    auto resolution = SpeechOutputDeviceSelector().resolve(
        outputDeviceSelection_, outputDeviceProvider_->availableOutputDevices(),
        outputDeviceProvider_->systemDefaultOutputDevice());
    if (!resolution) {
        currentOutputDevice_.reset();
        log("outputDeviceUnavailable noSystemDefault");
        return;
    }
    if (applyDevice(resolution->device)) {
        currentOutputDevice_ = resolution->device;
        log(std::string("outputDevice") + (resolution->isFallback ? "fallback" : "selected") +
            " uid=" + resolution->device.uid + " name=" + resolution->device.name);
        return;
    }
    if (!resolution->isFallback) {
        auto fallback = outputDeviceProvider_->systemDefaultOutputDevice();
        if (fallback && *fallback != resolution->device && applyDevice(*fallback)) {
            currentOutputDevice_ = fallback;
            log("outputDeviceFallbackAfterSetFailure uid=" + fallback->uid +
                " name=" + fallback->name);
            return;
        }
    }
    currentOutputDevice_.reset();
}

bool SpatialSpeechOutput::applyDevice(const AudioOutputDevice& device) {
    auto deviceID = outputDeviceProvider_->audioObjectID(device.uid);
    if (!deviceID) {
        log("outputDeviceIDUnavailable uid=" + device.uid);
        return false;
    }
    int status = engine_->setCurrentDevice(*deviceID);
    if (status != 0) {
        log("outputDeviceSetFailed uid=" + device.uid + " status=" + std::to_string(status));
        return false;
    }
    return true;
}

void SpatialSpeechOutput::installDeviceListeners() {
    auto rebuildSoon = [](SpatialSpeechOutput& self) { self.scheduleRebuild(0.5); };
    auto rebuildSoonIfNeeded = [](SpatialSpeechOutput& self) {
        self.scheduleRebuild(0.5, RebuildCause::deviceListChanged);
    };
    if (!defaultOutputDeviceListenerLifecycle_.isInstalled) {
        defaultOutputDeviceListenerLifecycle_.isInstalled = true;
        int status = outputDeviceProvider_->addDefaultOutputDeviceListener(queueEntry(rebuildSoon));
        if (status != 0) {
            defaultOutputDeviceListenerLifecycle_.isInstalled = false;
            log("defaultOutputDeviceListenerFailed status=" + std::to_string(status));
        }
    }
    if (!outputDeviceListListenerLifecycle_.isInstalled) {
        outputDeviceListListenerLifecycle_.isInstalled = true;
        int status =
            outputDeviceProvider_->addOutputDeviceListListener(queueEntry(rebuildSoonIfNeeded));
        if (status != 0) {
            outputDeviceListListenerLifecycle_.isInstalled = false;
            log("outputDeviceListListenerFailed status=" + std::to_string(status));
        }
    }
}

void SpatialSpeechOutput::removeDeviceListeners() {
    if (defaultOutputDeviceListenerLifecycle_.isInstalled) {
        outputDeviceProvider_->removeDefaultOutputDeviceListener();
        defaultOutputDeviceListenerLifecycle_.isInstalled = false;
    }
    if (outputDeviceListListenerLifecycle_.isInstalled) {
        outputDeviceProvider_->removeOutputDeviceListListener();
        outputDeviceListListenerLifecycle_.isInstalled = false;
    }
}

SpeechOutputDeviceSelection SpatialSpeechOutput::outputDeviceSelection() const {
    auto value = SpeechOutputDeviceSelection::systemDefault();
    onQueue([&] { value = outputDeviceSelection_; });
    return value;
}

void SpatialSpeechOutput::setOutputDeviceSelection(const SpeechOutputDeviceSelection& selection) {
    onQueue([&] {
        if (selection == outputDeviceSelection_)
            return;
        outputDeviceSelection_ = selection;
        scheduleRebuild(0);
    });
}

std::optional<AudioOutputDevice> SpatialSpeechOutput::currentOutputDevice() const {
    std::optional<AudioOutputDevice> value;
    onQueue([&] { value = currentOutputDevice_; });
    return value;
}

std::vector<AudioOutputDevice> SpatialSpeechOutput::availableOutputDevices() const {
    return outputDeviceProvider_->availableOutputDevices();
}

void SpatialSpeechOutput::scheduleRebuild(double delaySeconds, RebuildCause cause) {
    auto& debouncer = deviceChangeRebuildDebouncer_;
    const bool listChange = cause == RebuildCause::deviceListChanged;
    if (debouncer.hasPendingRebuild) {
        // The earliest pending rebuild absorbs this one.
        debouncer.onlyDeviceListChanged = debouncer.onlyDeviceListChanged && listChange;
        return;
    }
    debouncer.hasPendingRebuild = true;
    debouncer.onlyDeviceListChanged = listChange;
    auto cancelled = std::make_shared<bool>(false);
    debouncer.cancelled = cancelled;
    scheduleAfter_(delaySeconds, queueEntry([cancelled](SpatialSpeechOutput& self) {
                       auto& pending = self.deviceChangeRebuildDebouncer_;
                       if (*cancelled || !pending.hasPendingRebuild)
                           return;
                       const bool onlyListChanged = pending.onlyDeviceListChanged;
                       pending = {};
                       if (onlyListChanged && self.deviceListChangeLeavesOutputAsItIs())
                           return;
                       self.rebuildForDeviceChange();
                   }));
}

// Another sink came or went. A rebuild would move the stream back to the resolved
// device (undoing where the user put it) and speak the utterance again, so it happens
// only when the device the output resolves to is no longer the one in use.
bool SpatialSpeechOutput::deviceListChangeLeavesOutputAsItIs() {
    if (!postMixerFormat_ || !currentOutputDevice_)
        return false;
    auto resolution = SpeechOutputDeviceSelector().resolve(
        outputDeviceSelection_, outputDeviceProvider_->availableOutputDevices(),
        outputDeviceProvider_->systemDefaultOutputDevice());
    if (!resolution || resolution->device != *currentOutputDevice_)
        return false;
    log("outputDeviceListChanged outputKept uid=" + currentOutputDevice_->uid);
    return true;
}

bool SpatialSpeechOutput::hasWork() const {
    return currentUtterance_ || isSynthesizing_ || !pendingRequests_.empty() ||
           !playingUtterances_.empty() || pendingSpeechBufferCount_ > 0;
}

// No output to connect to. Try again soon while speech waits; when none has come for
// a while, drop what waits (saying why) so that whoever waits for the end goes on.
void SpatialSpeechOutput::outputUnavailable() {
    if (hasWork() && unavailableSeconds_ >= unavailableGiveUpSeconds) {
        performStop();
        lastError_ = "No sound output: the sound server did not come back within 10 seconds";
        log("speechDropped outputUnavailable");
        if (auto callback = onSpeechFinished_)
            callback();
    }
    const double delay = hasWork() || unavailableSeconds_ < unavailableGiveUpSeconds
                             ? retrySeconds
                             : idleRetrySeconds;
    unavailableSeconds_ += delay;
    scheduleRebuild(delay);
}

void SpatialSpeechOutput::rebuildForDeviceChange() {
    const bool hadWork = hasWork();
    const std::uint64_t currentGeneration = activeGeneration_;

    ++activeGeneration_;
    ++speechPlaybackEpoch_;
    isSynthesizing_ = false;
    pendingSpeechBufferCount_ = 0;
    refreshSpeakingSnapshot();

    if (synthesisThrottle_)
        synthesisThrottle_->cancel();
    synthesizer_->stopImmediately();
    engine_->stopPlayer(AudioPlayer::speech);
    engine_->stopPlayer(AudioPlayer::earcon);
    engine_->stop();
    engine_->reset();
    discardConverter();

    // Speak again, from their start, the utterances that had not finished playing: those
    // whose synthesis was done but whose buffers were still scheduled, then the current one.
    std::deque<std::string> resumed;
    for (const auto& playing : playingUtterances_)
        resumed.push_back(playing.text);
    bool currentListed =
        !playingUtterances_.empty() && playingUtterances_.back().generation == currentGeneration;
    if (currentUtterance_ && !currentListed)
        resumed.push_back(*currentUtterance_);
    playingUtterances_.clear();
    currentUtterance_.reset();
    pendingRequests_.insert(pendingRequests_.begin(), resumed.begin(), resumed.end());
    refreshSpeakingSnapshot();

    for (auto node : {AudioNode::speechPlayer, AudioNode::earconPlayer, AudioNode::gainEQ,
                      AudioNode::outputLimiter}) {
        if (!engine_->isAttached(node))
            engine_->attach(node);
    }
    configureSelectedOutputDevice();
    auto format = connectGainStage();
    if (!format)
        return; // another rebuild is scheduled
    if (speechConnectionFormat_)
        engine_->connectPlayer(AudioPlayer::speech, *speechConnectionFormat_);
    engine_->connectPlayer(AudioPlayer::earcon, playbackFormat_);
    applyPan();
    applyVolume(volume_);
    log("deviceChanged -> engineRebuilt out=" + format->outputDescription());
    if (hadWork)
        startNextSynthesisIfNeeded();
}

} // namespace orvanta
