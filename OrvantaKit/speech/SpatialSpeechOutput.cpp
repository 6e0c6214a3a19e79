#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"

#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/speech/Earcons.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace orvanta {
namespace {

constexpr double playbackSampleRate = 44100;
// How far synthesis may run ahead of playback.
constexpr double synthesisLeadSeconds = 3;
// How long the output stays open after the last sound, so that the sink can sleep
// (a headset too) while nothing is said, yet a quick follow-up starts at once.
constexpr double idleStopSeconds = 3;

double durationSeconds(const AudioBuffer& buffer) {
    return buffer.format.sampleRate > 0 ? double(buffer.frameCount) / buffer.format.sampleRate : 0;
}

std::string loggedText(const std::string& text) {
    if (text::characterCount(text) > 80)
        return text::prefixCharacters(text, 77) + "...";
    return text;
}

} // namespace

std::shared_ptr<SpatialSpeechOutput> SpatialSpeechOutput::create(Dependencies dependencies) {
    auto output = std::make_shared<SpatialSpeechOutput>(Passkey{}, std::move(dependencies));
    output->engine_->setConfigurationChangeHandler(
        output->queueEntry([](SpatialSpeechOutput& self) { self.scheduleRebuild(0.5); }));
    output->onQueue([&] { output->configureOnQueue(); });
    return output;
}

SpatialSpeechOutput::SpatialSpeechOutput(Passkey, Dependencies dependencies)
    : stateQueue_(std::make_shared<SerialQueue>("com.orvanta.speech.spatial")),
      engine_(std::move(dependencies.engine)),
      playbackFormat_(AudioFormat::standard(playbackSampleRate, 1)),
      synthesizer_(std::move(dependencies.synthesizer)),
      preferredLocale_(std::move(dependencies.locale)),
      outputDeviceProvider_(std::move(dependencies.outputDeviceProvider)),
      log_(std::move(dependencies.log)), scheduleAfter_(std::move(dependencies.scheduleAfter)),
      outputDeviceSelection_(dependencies.outputDeviceSelection) {
    if (!log_)
        log_ = [](const std::string& message) { OrvantaDebugLog::record(message); };
    if (!scheduleAfter_) {
        std::weak_ptr<SerialQueue> queue = stateQueue_;
        scheduleAfter_ = [queue](double delaySeconds, std::function<void()> work) {
            if (auto strong = queue.lock())
                strong->asyncAfter(delaySeconds, std::move(work));
        };
    }
    earconBuffer_ = earcons::makeChangeEarconBuffer(playbackFormat_);
    acknowledgmentBuffer_ = earcons::makeAcknowledgmentBuffer(playbackFormat_);
    for (auto node : {AudioNode::speechPlayer, AudioNode::earconPlayer, AudioNode::gainEQ,
                      AudioNode::outputLimiter})
        engine_->attach(node);
    engine_->setLimiterBypassed(true);
}

SpatialSpeechOutput::~SpatialSpeechOutput() {
    onQueue([this] {
        if (deviceChangeRebuildDebouncer_.cancelled)
            *deviceChangeRebuildDebouncer_.cancelled = true;
        deviceChangeRebuildDebouncer_ = {};
        removeDeviceListeners();
        if (synthesisThrottle_)
            synthesisThrottle_->cancel();
    });
    synthesizer_->stopImmediately();
    engine_->setConfigurationChangeHandler({});
    engine_.reset();
}

void SpatialSpeechOutput::configureOnQueue() {
    configureSelectedOutputDevice();
    connectGainStage();
    engine_->connectPlayer(AudioPlayer::earcon, playbackFormat_);
    installDeviceListeners();
    panLeft_ = true;
    applyPan();
    applyVolume(100);
}

void SpatialSpeechOutput::onQueue(const std::function<void()>& work) const {
    stateQueue_->sync(work);
}

std::function<void()>
SpatialSpeechOutput::queueEntry(std::function<void(SpatialSpeechOutput&)> work) const {
    std::weak_ptr<SerialQueue> queue = stateQueue_;
    std::weak_ptr<const SpatialSpeechOutput> weak = weak_from_this();
    return [queue, weak, work = std::move(work)] {
        auto strongQueue = queue.lock();
        if (!strongQueue)
            return;
        strongQueue->async([weak, work] {
            if (auto self = std::const_pointer_cast<SpatialSpeechOutput>(weak.lock()))
                work(*self);
        });
    };
}

// MARK: requests

void SpatialSpeechOutput::speak(const std::string& text, SpeechQueueing queueing) {
    const bool interrupting = queueing == SpeechQueueing::interrupt;
    std::string trimmed = text::trimmed(text);
    if (trimmed.empty())
        return;
    log(std::string("speakRequested interrupting=") + (interrupting ? "true" : "false") +
        " text=" + loggedText(trimmed));
    onQueue([&] {
        if (interrupting)
            performStop();
        pendingRequests_.push_back(trimmed);
        refreshSpeakingSnapshot();
        startNextSynthesisIfNeeded();
    });
}

void SpatialSpeechOutput::stopSpeaking() {
    onQueue([this] { performStop(); });
}

void SpatialSpeechOutput::refreshSpeakingSnapshot() {
    std::lock_guard lock(snapshotLock_);
    speakingSnapshot_ =
        !pendingRequests_.empty() || pendingSpeechBufferCount_ > 0 || isSynthesizing_;
}

bool SpatialSpeechOutput::isSpeaking() const {
    std::lock_guard lock(snapshotLock_);
    return speakingSnapshot_;
}

void SpatialSpeechOutput::startNextSynthesisIfNeeded() {
    if (isSynthesizing_ || pendingRequests_.empty())
        return;
    isSynthesizing_ = true;
    std::string text = pendingRequests_.front();
    pendingRequests_.pop_front();
    refreshSpeakingSnapshot();
    currentUtterance_ = text;

    const std::uint64_t generation = ++activeGeneration_;
    discardConverter();

    SpeechUtterance utterance;
    utterance.text = text;
    if (auto identifier = normalizedVoiceIdentifier(voiceIdentifier_)) {
        for (const auto& voice : synthesizer_->availableVoices()) {
            if (voice.identifier == *identifier) {
                utterance.voiceIdentifier = voice.identifier;
                break;
            }
        }
    } else {
        utterance.voiceIdentifier =
            speechvoices::defaultVoiceIdentifier(preferredLocale_, synthesizer_->availableVoices());
    }
    SpeechRateRange range = synthesizer_->rateRange();
    utterance.rate = std::clamp(range.defaultRate * clampedRateMultiplier(rateMultiplier_),
                                range.minimum, range.maximum);
    utterance.volume = std::min(normalizeVolumePercentage(volume_) / 100.0f, 1.0f);

    // The synthesizer's thread only ever sees the queue entry made here, never `this`.
    // It waits in the throttle while enough is scheduled ahead of playback.
    auto throttle = std::make_shared<SynthesisThrottle>(synthesisLeadSeconds);
    synthesisThrottle_ = throttle;
    std::weak_ptr<SerialQueue> queue = stateQueue_;
    std::weak_ptr<SpatialSpeechOutput> weak = weak_from_this();
    synthesizer_->write(utterance, [queue, weak, generation, throttle](SharedAudioBuffer buffer) {
        const double seconds = buffer ? durationSeconds(*buffer) : 0;
        throttle->admit(seconds);
        auto strongQueue = queue.lock();
        if (!strongQueue)
            return;
        strongQueue->async([weak, generation, throttle, seconds, buffer = std::move(buffer)] {
            auto self = weak.lock();
            if (!self || !self->handleSynthesizedBuffer(buffer, generation, throttle))
                throttle->release(seconds);
        });
    });
}

bool SpatialSpeechOutput::handleSynthesizedBuffer(
    const SharedAudioBuffer& buffer, std::uint64_t generation,
    const std::shared_ptr<SynthesisThrottle>& throttle) {
    if (generation != activeGeneration_)
        return false;
    if (!buffer) {
        isSynthesizing_ = false;
        refreshSpeakingSnapshot();
        currentUtterance_.reset();
        prunePlayingUtterances();
        startNextSynthesisIfNeeded();
        notifyIfIdle();
        return false;
    }
    if (buffer->frameCount == 0) {
        finishSynthesis(generation);
        return false;
    }
    if (!speechConnectionFormat_ ||
        (!engine_->isPlaying(AudioPlayer::speech) && buffer->format != *speechConnectionFormat_))
        configureSpeechConnection(buffer->format);
    if (!ensureEngineRunning())
        return false;
    SharedAudioBuffer prepared = prepareForPlayback(buffer, generation);
    if (!prepared)
        return false;

    ++pendingSpeechBufferCount_;
    refreshSpeakingSnapshot();
    if (playingUtterances_.empty() || playingUtterances_.back().generation != generation)
        playingUtterances_.push_back({generation, currentUtterance_.value_or(""), 0});
    ++playingUtterances_.back().outstandingBuffers;

    const std::uint64_t epoch = speechPlaybackEpoch_;
    auto completed =
        queueEntry([epoch](SpatialSpeechOutput& self) { self.speechBufferCompleted(epoch); });
    engine_->schedule(AudioPlayer::speech, prepared,
                      [completed, throttle, seconds = durationSeconds(*buffer)] {
                          throttle->release(seconds);
                          completed();
                      });
    if (!engine_->isPlaying(AudioPlayer::speech))
        engine_->play(AudioPlayer::speech);
    return true;
}

void SpatialSpeechOutput::speechBufferCompleted(std::uint64_t epoch) {
    if (epoch != speechPlaybackEpoch_)
        return;
    pendingSpeechBufferCount_ = std::max(0, pendingSpeechBufferCount_ - 1);
    for (auto& playing : playingUtterances_) {
        if (playing.outstandingBuffers > 0) {
            --playing.outstandingBuffers;
            break;
        }
    }
    prunePlayingUtterances();
    refreshSpeakingSnapshot();
    notifyIfIdle();
}

void SpatialSpeechOutput::prunePlayingUtterances() {
    std::erase_if(playingUtterances_, [this](const PlayingUtterance& playing) {
        bool current = isSynthesizing_ && playing.generation == activeGeneration_;
        return playing.outstandingBuffers <= 0 && !current;
    });
}

void SpatialSpeechOutput::finishSynthesis(std::uint64_t generation) {
    if (generation != activeGeneration_)
        return;
    isSynthesizing_ = false;
    refreshSpeakingSnapshot();
    currentUtterance_.reset();
    prunePlayingUtterances();
    startNextSynthesisIfNeeded();
    notifyIfIdle();
}

void SpatialSpeechOutput::notifyIfIdle() {
    if (isSynthesizing_ || !pendingRequests_.empty() || pendingSpeechBufferCount_ != 0)
        return;
    scheduleIdleStop();
    if (auto callback = onSpeechFinished_)
        callback();
}

void SpatialSpeechOutput::scheduleIdleStop() {
    const std::uint64_t generation = ++idleStopGeneration_;
    scheduleAfter_(idleStopSeconds, queueEntry([generation](SpatialSpeechOutput& self) {
                       if (generation != self.idleStopGeneration_ || self.hasWork() ||
                           !self.engine_->isRunning())
                           return;
                       self.engine_->pause();
                       self.log("enginePaused idle");
                   }));
}

void SpatialSpeechOutput::setOnSpeechFinished(std::function<void()> callback) {
    onQueue([&] { onSpeechFinished_ = std::move(callback); });
}

bool SpatialSpeechOutput::speakAndWait(const std::string& text, std::chrono::milliseconds timeout) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    setOnSpeechFinished([&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    speak(text, SpeechQueueing::enqueue);
    bool completed = false;
    {
        std::unique_lock lock(mutex);
        completed = finished.wait_for(lock, timeout, [&] { return done; });
    }
    setOnSpeechFinished({});
    return completed;
}

void SpatialSpeechOutput::performStop() {
    if (synthesisThrottle_)
        synthesisThrottle_->cancel();
    ++activeGeneration_;
    ++speechPlaybackEpoch_;
    pendingRequests_.clear();
    pendingSpeechBufferCount_ = 0;
    isSynthesizing_ = false;
    refreshSpeakingSnapshot();
    currentUtterance_.reset();
    playingUtterances_.clear();
    synthesizer_->stopImmediately();
    engine_->stopPlayer(AudioPlayer::speech);
    discardConverter();
    lastError_.reset();
}

// MARK: buffers

void SpatialSpeechOutput::configureSpeechConnection(const AudioFormat& format) {
    speechConnectionFormat_ = format;
    discardConverter();
    engine_->disconnectPlayer(AudioPlayer::speech);
    engine_->connectPlayer(AudioPlayer::speech, format);
    applyPan();
}

void SpatialSpeechOutput::discardConverter() {
    speechConverter_.reset();
    speechConverterDescriptor_.reset();
}

SharedAudioBuffer SpatialSpeechOutput::prepareForPlayback(const SharedAudioBuffer& buffer,
                                                          std::uint64_t generation) {
    if (!speechConnectionFormat_) {
        lastError_ = "Speech connection format unavailable";
        return nullptr;
    }
    const AudioFormat& connection = *speechConnectionFormat_;
    if (buffer->format == connection)
        return buffer;

    ConverterDescriptor wanted{generation, buffer->format, connection};
    if (!speechConverter_ || speechConverterDescriptor_ != wanted) {
        speechConverter_ = SampleConverter::create(buffer->format, connection);
        speechConverterDescriptor_.reset();
        if (!speechConverter_) {
            lastError_ = "Audio format conversion unavailable";
            return nullptr;
        }
        speechConverterDescriptor_ = wanted;
    }
    double capacity =
        connection.sampleRate / buffer->format.sampleRate * double(buffer->frameCount);
    if (!std::isfinite(capacity) || capacity < 0) {
        lastError_ = "Converted speech buffer allocation failed";
        return nullptr;
    }
    auto output = std::make_shared<AudioBuffer>(connection, std::size_t(capacity) + 1);
    try {
        speechConverter_->convert(*buffer, *output);
    } catch (const std::exception& error) {
        lastError_ = std::string("Audio conversion failed: ") + error.what();
        return nullptr;
    }
    if (output->frameCount == 0)
        return nullptr;
    return output;
}

// MARK: earcons

void SpatialSpeechOutput::playChangeEarcon() {
    onQueue([this] { playEarcon(earconBuffer_, "Earcon buffer unavailable"); });
}

void SpatialSpeechOutput::playAcknowledgmentSound() {
    onQueue([this] { playEarcon(acknowledgmentBuffer_, "Acknowledgment buffer unavailable"); });
}

void SpatialSpeechOutput::playEarcon(const SharedAudioBuffer& buffer,
                                     const char* unavailableMessage) {
    if (!buffer) {
        lastError_ = unavailableMessage;
        return;
    }
    if (buffer->format != playbackFormat_) {
        lastError_ = "Earcon buffer format mismatch";
        return;
    }
    if (!ensureEngineRunning())
        return;
    engine_->stopPlayer(AudioPlayer::earcon);
    engine_->schedule(AudioPlayer::earcon, buffer, {});
    log("earconScheduled frames=" + std::to_string(buffer->frameCount) +
        " format=" + buffer->format.description());
    engine_->play(AudioPlayer::earcon);
    if (!hasWork())
        scheduleIdleStop();
}

// MARK: settings

bool SpatialSpeechOutput::panLeft() const {
    bool value = true;
    onQueue([&] { value = panLeft_; });
    return value;
}

void SpatialSpeechOutput::setPanLeft(bool panLeft) {
    onQueue([&] {
        panLeft_ = panLeft;
        applyPan();
    });
}

void SpatialSpeechOutput::applyPan() {
    float pan = panLeft_ ? -1.0f : 0.0f;
    engine_->setPlayerPan(AudioPlayer::speech, pan);
    engine_->setPlayerPan(AudioPlayer::earcon, pan);
}

std::optional<std::string> SpatialSpeechOutput::voiceIdentifier() const {
    std::optional<std::string> value;
    onQueue([&] { value = voiceIdentifier_; });
    return value;
}

void SpatialSpeechOutput::setVoiceIdentifier(const std::optional<std::string>& identifier) {
    onQueue([&] { voiceIdentifier_ = normalizedVoiceIdentifier(identifier); });
}

float SpatialSpeechOutput::rateMultiplier() const {
    float value = 0;
    onQueue([&] { value = rateMultiplier_; });
    return value;
}

void SpatialSpeechOutput::setRateMultiplier(float multiplier) {
    onQueue([&] { rateMultiplier_ = clampedRateMultiplier(multiplier); });
}

float SpatialSpeechOutput::volume() const {
    float value = 0;
    onQueue([&] { value = volume_; });
    return value;
}

void SpatialSpeechOutput::setVolume(float percent) {
    onQueue([&] { applyVolume(percent); });
}

std::optional<std::string> SpatialSpeechOutput::lastError() const {
    std::optional<std::string> value;
    onQueue([&] { value = lastError_; });
    return value;
}

SpatialSpeechOutput::Bookkeeping SpatialSpeechOutput::bookkeeping() const {
    Bookkeeping value;
    onQueue([&] {
        value = {activeGeneration_,       speechPlaybackEpoch_, pendingSpeechBufferCount_,
                 pendingRequests_.size(), isSynthesizing_,      currentUtterance_};
    });
    return value;
}

} // namespace orvanta
