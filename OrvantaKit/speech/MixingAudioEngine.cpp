#include "OrvantaKit/speech/MixingAudioEngine.hpp"

#include <algorithm>
#include <cmath>

namespace orvanta {

MixingAudioEngine::MixingAudioEngine(std::unique_ptr<AudioOutputBackend> backend)
    : backend_(std::move(backend)) {}

MixingAudioEngine::~MixingAudioEngine() {
    backend_->setConfigurationChangeHandler({});
    backend_->stop();
}

void MixingAudioEngine::runAll(std::vector<PlayerNode::Completion>& completions) {
    for (auto& completion : completions)
        completion();
    completions.clear();
}

bool MixingAudioEngine::isRunning() const {
    return running_;
}

void MixingAudioEngine::start() {
    if (running_)
        return;
    if (paused_) {
        paused_ = false;
        if (backend_->resume()) {
            running_ = true;
            return;
        }
    }
    AudioFormat format;
    {
        std::lock_guard lock(renderMutex_);
        format = gainFormat_;
    }
    if (!format.isValid())
        throw AudioEngineError("the output is not connected");
    backend_->start(currentDevice_, format, [this](float* interleaved, std::size_t frames) {
        render(interleaved, frames);
    });
    running_ = true;
}

void MixingAudioEngine::stop() {
    backend_->stop();
    running_ = false;
    paused_ = false;
}

void MixingAudioEngine::pause() {
    if (!running_)
        return;
    backend_->pause();
    running_ = false;
    paused_ = true;
}

void MixingAudioEngine::reset() {
    std::vector<PlayerNode::Completion> dropped;
    {
        std::lock_guard lock(renderMutex_);
        speech_.stop(dropped);
        earcon_.stop(dropped);
        if (limiter_)
            limiter_->reset();
    }
    runAll(dropped);
}

std::optional<std::string> MixingAudioEngine::unavailableReason() const {
    return backend_->unavailableReason();
}

AudioFormat MixingAudioEngine::outputFormat() const {
    return backend_->deviceFormat(currentDevice_);
}

int MixingAudioEngine::setCurrentDevice(std::uint32_t deviceID) {
    int status = backend_->checkDevice(deviceID);
    if (status == 0)
        currentDevice_ = deviceID;
    return status;
}

bool MixingAudioEngine::isAttached(AudioNode node) const {
    return attached_.contains(node);
}

void MixingAudioEngine::attach(AudioNode node) {
    attached_.insert(node);
}

void MixingAudioEngine::connectPlayer(AudioPlayer player, const AudioFormat& format) {
    std::lock_guard lock(renderMutex_);
    node(player).connect(format);
}

void MixingAudioEngine::disconnectPlayer(AudioPlayer player) {
    std::lock_guard lock(renderMutex_);
    node(player).disconnect();
}

void MixingAudioEngine::connectGainStage(const AudioFormat& format) {
    std::lock_guard lock(renderMutex_);
    gainFormat_ = format;
    limiter_ = std::make_unique<PeakLimiter>(format.sampleRate, format.channelCount);
    limiter_->setBypassed(limiterBypassed_);
}

void MixingAudioEngine::disconnectGainStage() {
    std::lock_guard lock(renderMutex_);
    gainFormat_ = AudioFormat{};
    limiter_.reset();
}

void MixingAudioEngine::setGlobalGainDecibels(float decibels) {
    std::lock_guard lock(renderMutex_);
    linearGain_ = std::pow(10.0f, decibels / 20.0f);
}

void MixingAudioEngine::setLimiterBypassed(bool bypassed) {
    std::lock_guard lock(renderMutex_);
    limiterBypassed_ = bypassed;
    if (limiter_)
        limiter_->setBypassed(bypassed);
}

void MixingAudioEngine::setPlayerVolume(AudioPlayer player, float volume) {
    std::lock_guard lock(renderMutex_);
    node(player).setVolume(volume);
}

void MixingAudioEngine::setPlayerPan(AudioPlayer player, float pan) {
    std::lock_guard lock(renderMutex_);
    node(player).setPan(std::clamp(pan, -1.0f, 1.0f));
}

void MixingAudioEngine::schedule(AudioPlayer player, SharedAudioBuffer buffer,
                                 std::function<void()> completion) {
    std::lock_guard lock(renderMutex_);
    node(player).schedule(std::move(buffer), std::move(completion));
}

void MixingAudioEngine::play(AudioPlayer player) {
    std::lock_guard lock(renderMutex_);
    node(player).play();
}

void MixingAudioEngine::stopPlayer(AudioPlayer player) {
    std::vector<PlayerNode::Completion> dropped;
    {
        std::lock_guard lock(renderMutex_);
        node(player).stop(dropped);
    }
    runAll(dropped);
}

bool MixingAudioEngine::isPlaying(AudioPlayer player) const {
    std::lock_guard lock(renderMutex_);
    return node(player).isPlaying();
}

void MixingAudioEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    backend_->setConfigurationChangeHandler(std::move(handler));
}

void MixingAudioEngine::render(float* interleaved, std::size_t frames) {
    std::vector<PlayerNode::Completion> finished;
    {
        std::lock_guard lock(renderMutex_);
        const std::uint32_t channels = std::max<std::uint32_t>(gainFormat_.channelCount, 1);
        std::fill(interleaved, interleaved + frames * channels, 0.0f);
        if (!gainFormat_.isValid())
            return;
        speech_.renderAdding(interleaved, frames, gainFormat_, finished);
        earcon_.renderAdding(interleaved, frames, gainFormat_, finished);
        if (linearGain_ != 1.0f) {
            for (std::size_t i = 0; i < frames * channels; ++i)
                interleaved[i] *= linearGain_;
        }
        if (limiter_)
            limiter_->process(interleaved, frames);
    }
    runAll(finished);
}

} // namespace orvanta
