/*
 * Test doubles for the speech output: a synthesizer, an audio engine, a device provider and a
 * delayed-work scheduler, each recording calls behind its own mutex and acting only when the test
 * tells it to. The test drives audio and time by hand. It delivers synthesized buffers with
 * FakeSynthesizer::deliver, finishes playback with FakeAudioEngine::completeNext or stopPlayer,
 * fires device listeners through FakeDeviceProvider and runs queued work with
 * ManualScheduler::runAll. Each method here that runs a stored callback first takes it out under
 * the lock and calls it after unlocking. That way the callback can call back into the same fake
 * without deadlocking on the non-recursive mutex.
 */
#pragma once

#include "OrvantaKit/speech/AudioEngine.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"
#include "OrvantaKit/speech/SpatialSpeechOutput.hpp"
#include "OrvantaKit/speech/SpeechSynthesizing.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvanta::testing {

// Builds a buffer in the standard format for the given rate and channel count, with every sample
// set to `value`; for example, makeBuffer(100) gives 100 mono frames at 22050 Hz, all holding
// 0.25.
inline SharedAudioBuffer makeBuffer(std::size_t frames, double sampleRate = 22050,
                                    std::uint32_t channels = 1, float value = 0.25f) {
    auto buffer =
        std::make_shared<AudioBuffer>(AudioFormat::standard(sampleRate, channels), frames);
    std::fill(buffer->samples.begin(), buffer->samples.end(), value);
    return buffer;
}

// A zero-frame buffer. The tests deliver it to an utterance's callback after its audio to mark
// that utterance's synthesis as done.
inline SharedAudioBuffer endMarker() {
    return makeBuffer(0);
}

// Records utterances; the test delivers their buffers by hand, from its own thread.
class FakeSynthesizer : public SpeechSynthesizing {
  public:
    std::vector<SpeechVoiceDescriptor> availableVoices() override {
        // Returns a copy under the lock, so the caller gets a snapshot that later edits to
        // `voices` do not change.
        std::lock_guard lock(mutex_);
        return voices;
    }
    SpeechRateRange rateRange() const override { return range; }
    void write(const SpeechUtterance& utterance, BufferCallback callback) override {
        std::lock_guard lock(mutex_);
        // The utterance and its callback are appended together, so index i in both vectors is the
        // i-th write; later calls to deliver(i) depend on that pairing.
        utterances_.push_back(utterance);
        callbacks_.push_back(std::move(callback));
    }
    void stopImmediately() override {
        // Only counts the call; callbacks already recorded stay deliverable afterwards.
        std::lock_guard lock(mutex_);
        ++stopCount_;
    }

    // Hands `buffer` to the callback of utterance `index` (0 = first written).
    void deliver(std::size_t index, SharedAudioBuffer buffer) {
        BufferCallback callback;
        {
            std::lock_guard lock(mutex_);
            // at() throws std::out_of_range for an index that has not been written yet. The
            // callback is copied out so that it can run unlocked below, because the output may
            // call write or stopImmediately from inside it.
            callback = callbacks_.at(index);
        }
        callback(std::move(buffer));
    }
    std::vector<SpeechUtterance> utterances() {
        std::lock_guard lock(mutex_);
        return utterances_;
    }
    int stopCount() {
        std::lock_guard lock(mutex_);
        return stopCount_;
    }

    std::vector<SpeechVoiceDescriptor> voices;
    // rateRange returns this value as it stands, without locking.
    SpeechRateRange range{80, 175, 450};

  private:
    std::mutex mutex_;
    std::vector<SpeechUtterance> utterances_;
    std::vector<BufferCallback> callbacks_;
    int stopCount_ = 0;
};

// Records what the output does to its engine; the test completes scheduled buffers.
class FakeAudioEngine : public AudioEngine {
  public:
    // One buffer queued on a player, with the completion that runs when the test finishes it or
    // when the player is stopped.
    struct Scheduled {
        SharedAudioBuffer buffer;
        std::function<void()> completion;
    };

    // Runs `work` under the engine mutex and returns its result. Tests use it to read or write the
    // public fields consistently, as in locked([&] { return resetCount; }).
    template <typename F> auto locked(F work) const -> decltype(work()) {
        std::lock_guard lock(mutex_);
        return work();
    }

    bool isRunning() const override {
        return locked([&] { return running_; });
    }
    void start() override {
        std::lock_guard lock(mutex_);
        // With startFailure set, start throws AudioEngineError carrying that message, and both
        // running_ and startCount stay unchanged.
        if (startFailure)
            throw AudioEngineError(*startFailure);
        running_ = true;
        ++startCount;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        running_ = false;
        ++stopCount;
    }
    void reset() override {
        std::lock_guard lock(mutex_);
        ++resetCount;
    }
    std::optional<std::string> unavailableReason() const override { return reason; }
    AudioFormat outputFormat() const override {
        return locked([&] { return hardwareFormat; });
    }
    int setCurrentDevice(std::uint32_t deviceID) override {
        std::lock_guard lock(mutex_);
        // Devices in failingDevices report -17 and leave currentDevice as it was; any other ID
        // succeeds with 0 and becomes current.
        int status = failingDevices.contains(deviceID) ? -17 : 0;
        if (status == 0)
            currentDevice = deviceID;
        return status;
    }
    bool isAttached(AudioNode node) const override {
        return locked([&] { return attached.contains(node); });
    }
    void attach(AudioNode node) override {
        std::lock_guard lock(mutex_);
        attached.insert(node);
    }
    void connectPlayer(AudioPlayer player, const AudioFormat& format) override {
        std::lock_guard lock(mutex_);
        // Connecting the same player again overwrites its format, so connections holds only the
        // latest format for each player.
        connections[player] = format;
    }
    void disconnectPlayer(AudioPlayer player) override {
        std::lock_guard lock(mutex_);
        connections.erase(player);
    }
    void connectGainStage(const AudioFormat& format) override {
        std::lock_guard lock(mutex_);
        gainStageFormat = format;
    }
    void disconnectGainStage() override {
        std::lock_guard lock(mutex_);
        gainStageFormat.reset();
    }
    void setGlobalGainDecibels(float decibels) override {
        std::lock_guard lock(mutex_);
        gainDecibels = decibels;
    }
    void setLimiterBypassed(bool bypassed) override {
        std::lock_guard lock(mutex_);
        limiterBypassed = bypassed;
    }
    void setPlayerVolume(AudioPlayer player, float volume) override {
        std::lock_guard lock(mutex_);
        volumes[player] = volume;
    }
    void setPlayerPan(AudioPlayer player, float pan) override {
        std::lock_guard lock(mutex_);
        pans[player] = pan;
    }
    void schedule(AudioPlayer player, SharedAudioBuffer buffer,
                  std::function<void()> completion) override {
        std::lock_guard lock(mutex_);
        // Buffers queue per player in arrival order, and nothing plays until the test calls
        // completeNext or stopPlayer. scheduleCount is a running total that stopPlayer does not
        // reset.
        scheduled[player].push_back({std::move(buffer), std::move(completion)});
        ++scheduleCount[player];
    }
    void play(AudioPlayer player) override {
        std::lock_guard lock(mutex_);
        playing.insert(player);
    }
    void stopPlayer(AudioPlayer player) override {
        std::vector<Scheduled> dropped;
        {
            std::lock_guard lock(mutex_);
            playing.erase(player);
            // Swapping empties the player's queue under the lock. The dropped completions then run
            // outside it in scheduled order, so they may call back into the engine.
            dropped.swap(scheduled[player]);
            ++stopPlayerCount[player];
        }
        for (auto& item : dropped) {
            if (item.completion)
                item.completion();
        }
    }
    bool isPlaying(AudioPlayer player) const override {
        return locked([&] { return playing.contains(player); });
    }
    void setConfigurationChangeHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        // The engine never calls this handler itself; tests copy it out through locked() and
        // invoke it to stand for a configuration change.
        configurationChanged = std::move(handler);
    }

    // Plays the oldest scheduled buffer of `player` to its end.
    void completeNext(AudioPlayer player) {
        std::function<void()> completion;
        {
            std::lock_guard lock(mutex_);
            // operator[] creates an empty queue for a player that has never been scheduled, which
            // then hits the empty check and returns without doing anything.
            auto& queue = scheduled[player];
            if (queue.empty())
                return;
            // Only the front entry is removed. Its completion runs after unlocking, so it can
            // schedule the next buffer on this same engine.
            completion = std::move(queue.front().completion);
            queue.erase(queue.begin());
        }
        if (completion)
            completion();
    }
    std::size_t scheduledCount(AudioPlayer player) {
        // An unknown player gets an empty queue inserted by operator[], so the count is 0 rather
        // than an error.
        return locked([&] { return scheduled[player].size(); });
    }

    // Read with locked() from the test thread.
    std::optional<std::string> startFailure;
    std::optional<std::string> reason;
    // Defaults to 48000 Hz stereo. Tests replace it with a 0 Hz, 0 ch format to make the output's
    // rebuild see an invalid format.
    AudioFormat hardwareFormat{48000, 2, AudioFormat::float32FormatCode, true, {}};
    std::set<std::uint32_t> failingDevices;
    std::optional<std::uint32_t> currentDevice;
    std::set<AudioNode> attached;
    std::map<AudioPlayer, AudioFormat> connections;
    std::optional<AudioFormat> gainStageFormat;
    // Holds the last value passed to setGlobalGainDecibels, and stays -99 until the first call.
    float gainDecibels = -99;
    bool limiterBypassed = false;
    std::map<AudioPlayer, float> volumes;
    std::map<AudioPlayer, float> pans;
    std::map<AudioPlayer, std::vector<Scheduled>> scheduled;
    std::map<AudioPlayer, int> scheduleCount;
    std::map<AudioPlayer, int> stopPlayerCount;
    std::set<AudioPlayer> playing;
    std::function<void()> configurationChanged;
    int startCount = 0;
    int stopCount = 0;
    int resetCount = 0;

  private:
    // Mutable so that const overrides such as isRunning and isAttached can lock through locked().
    mutable std::mutex mutex_;
    bool running_ = false;
};

// Serves device lists, a system default and a UID-to-ID map set by the test, and keeps the two
// listeners the output installs so the test can fire them. Its mutex is public so a test can edit
// the fields under it, as the list-change cases do. Both remove methods increment the same
// counter, so removedListeners is the total across both kinds of listener.
class FakeDeviceProvider : public AudioOutputDeviceProviding {
  public:
    std::vector<AudioOutputDevice> availableOutputDevices() override {
        std::lock_guard lock(mutex);
        return devices;
    }
    std::optional<AudioOutputDevice> systemDefaultOutputDevice() override {
        std::lock_guard lock(mutex);
        return systemDefault;
    }
    std::optional<std::uint32_t> audioObjectID(const std::string& uid) override {
        std::lock_guard lock(mutex);
        auto found = ids.find(uid);
        // An unknown UID gives nullopt, so erasing a UID from ids makes that device's ID
        // unavailable to the output.
        return found == ids.end() ? std::nullopt : std::optional(found->second);
    }
    int addDefaultOutputDeviceListener(Listener listener) override {
        std::lock_guard lock(mutex);
        // The listener is stored even when the returned status is nonzero.
        defaultListener = std::move(listener);
        return defaultListenerStatus;
    }
    int addOutputDeviceListListener(Listener listener) override {
        std::lock_guard lock(mutex);
        listListener = std::move(listener);
        return listListenerStatus;
    }
    void removeDefaultOutputDeviceListener() override {
        std::lock_guard lock(mutex);
        ++removedListeners;
    }
    void removeOutputDeviceListListener() override {
        std::lock_guard lock(mutex);
        ++removedListeners;
    }
    void fireDefaultChanged() { fire(defaultListener); }
    void fireListChanged() { fire(listListener); }

    std::mutex mutex;
    std::vector<AudioOutputDevice> devices;
    std::optional<AudioOutputDevice> systemDefault;
    std::map<std::string, std::uint32_t> ids;
    int defaultListenerStatus = 0;
    int listListenerStatus = 0;
    Listener defaultListener;
    Listener listListener;
    int removedListeners = 0;

  private:
    void fire(const Listener& installed) {
        Listener listener;
        {
            std::lock_guard lock(mutex);
            // Copies the listener under the lock and calls it unlocked. This lets the listener
            // query devices or the default from the provider without deadlocking.
            listener = installed;
        }
        listener();
    }
};

// Keeps delayed work for the test to run when it likes.
class ManualScheduler {
  public:
    SpatialSpeechOutput::DelayedScheduler function() {
        // The returned function only records the delay and the work. It captures `this`, so the
        // scheduler must outlive every output holding it.
        return [this](double delaySeconds, std::function<void()> work) {
            std::lock_guard lock(mutex_);
            items_.push_back({delaySeconds, std::move(work)});
        };
    }
    // Lists the delays of the items still waiting, in scheduling order. Tests compare the result
    // with exact values such as {0.5}.
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        std::vector<double> result;
        for (auto& item : items_)
            result.push_back(item.first);
        return result;
    }
    // Runs (enters the queue with) every item scheduled so far.
    void runAll() {
        // The pending items are swapped out before any of them runs. Work scheduled while they run
        // waits for the next runAll, so a retry loop advances exactly one round per call.
        std::vector<std::pair<double, std::function<void()>>> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(items_);
        }
        for (auto& item : items)
            item.second();
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<double, std::function<void()>>> items_;
};

} // namespace orvanta::testing
