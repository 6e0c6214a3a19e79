#include "tests/support/FakeAudioEngine.hpp"

namespace orvanta::testing {

bool FakeAudioEngine::isRunning() const {
    return locked([&] { return running_; });
}

void FakeAudioEngine::start() {
    std::lock_guard lock(mutex_);
    if (startFailure)
        throw AudioEngineError(*startFailure);
    running_ = true;
    ++startCount;
}

void FakeAudioEngine::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    ++stopCount;
}

void FakeAudioEngine::reset() {
    std::lock_guard lock(mutex_);
    ++resetCount;
}

AudioFormat FakeAudioEngine::outputFormat() const {
    return locked([&] { return hardwareFormat; });
}

int FakeAudioEngine::setCurrentDevice(std::uint32_t deviceID) {
    std::lock_guard lock(mutex_);
    int status = failingDevices.contains(deviceID) ? -17 : 0;
    if (status == 0)
        currentDevice = deviceID;
    return status;
}

bool FakeAudioEngine::isAttached(AudioNode node) const {
    return locked([&] { return attached.contains(node); });
}

void FakeAudioEngine::attach(AudioNode node) {
    std::lock_guard lock(mutex_);
    attached.insert(node);
}

void FakeAudioEngine::connectPlayer(AudioPlayer player, const AudioFormat& format) {
    std::lock_guard lock(mutex_);
    connections[player] = format;
}

void FakeAudioEngine::disconnectPlayer(AudioPlayer player) {
    std::lock_guard lock(mutex_);
    connections.erase(player);
}

void FakeAudioEngine::connectGainStage(const AudioFormat& format) {
    std::lock_guard lock(mutex_);
    gainStageFormat = format;
}

void FakeAudioEngine::disconnectGainStage() {
    std::lock_guard lock(mutex_);
    gainStageFormat.reset();
}

void FakeAudioEngine::setGlobalGainDecibels(float decibels) {
    std::lock_guard lock(mutex_);
    gainDecibels = decibels;
}

void FakeAudioEngine::setLimiterBypassed(bool bypassed) {
    std::lock_guard lock(mutex_);
    limiterBypassed = bypassed;
}

void FakeAudioEngine::setPlayerVolume(AudioPlayer player, float volume) {
    std::lock_guard lock(mutex_);
    volumes[player] = volume;
}

void FakeAudioEngine::setPlayerPan(AudioPlayer player, float pan) {
    std::lock_guard lock(mutex_);
    pans[player] = pan;
}

void FakeAudioEngine::schedule(AudioPlayer player, SharedAudioBuffer buffer,
                               std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    scheduled[player].push_back({std::move(buffer), std::move(completion)});
    ++scheduleCount[player];
}

void FakeAudioEngine::play(AudioPlayer player) {
    std::lock_guard lock(mutex_);
    playing.insert(player);
}

void FakeAudioEngine::stopPlayer(AudioPlayer player) {
    std::vector<Scheduled> dropped;
    {
        std::lock_guard lock(mutex_);
        playing.erase(player);
        dropped.swap(scheduled[player]);
        ++stopPlayerCount[player];
    }
    for (auto& item : dropped) {
        if (item.completion)
            item.completion();
    }
}

bool FakeAudioEngine::isPlaying(AudioPlayer player) const {
    return locked([&] { return playing.contains(player); });
}

void FakeAudioEngine::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    configurationChanged = std::move(handler);
}

void FakeAudioEngine::completeNext(AudioPlayer player) {
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        auto& queue = scheduled[player];
        if (queue.empty())
            return;
        completion = std::move(queue.front().completion);
        queue.erase(queue.begin());
    }
    if (completion)
        completion();
}

std::size_t FakeAudioEngine::scheduledCount(AudioPlayer player) {
    return locked([&] { return scheduled[player].size(); });
}

} // namespace orvanta::testing
