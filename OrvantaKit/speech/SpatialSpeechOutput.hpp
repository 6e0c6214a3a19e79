#pragma once

#include "OrvantaKit/core/SerialQueue.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/core/SpeechPlaybackObserving.hpp"
#include "OrvantaKit/speech/AudioEngine.hpp"
#include "OrvantaKit/speech/AudioOutputDeviceProviding.hpp"
#include "OrvantaKit/speech/SampleConverter.hpp"
#include "OrvantaKit/speech/SpeechSynthesizing.hpp"
#include "OrvantaKit/speech/SpeechVoices.hpp"
#include "OrvantaKit/speech/SynthesisThrottle.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// Speaks through its own audio graph: synthesized buffers go to a speech player, panned
// to the left ear when asked, boosted above full scale through a gain stage and a peak
// limiter, to the chosen output device; two earcons play on a second player.
// All state lives on the serial queue "com.orvanta.speech.spatial".
class SpatialSpeechOutput : public SpeechOutputting,
                            public SpeechPlaybackObserving,
                            public std::enable_shared_from_this<SpatialSpeechOutput> {
  public:
    using LogFunction = std::function<void(const std::string&)>;
    // Runs `work` (which enters the queue by itself) after `delaySeconds`.
    using DelayedScheduler = std::function<void(double delaySeconds, std::function<void()> work)>;

    struct Dependencies {
        std::string locale; // for choosing a voice when none is set, e.g. "en_US"
        SpeechOutputDeviceSelection outputDeviceSelection =
            SpeechOutputDeviceSelection::systemDefault();
        std::shared_ptr<AudioOutputDeviceProviding> outputDeviceProvider;
        std::shared_ptr<SpeechSynthesizing> synthesizer;
        std::unique_ptr<AudioEngine> engine;
        LogFunction log;                // default: the process's debug log
        DelayedScheduler scheduleAfter; // default: the queue's own timer
    };

    // Bookkeeping counters, for diagnostics and tests.
    struct Bookkeeping {
        std::uint64_t activeGeneration = 0;
        std::uint64_t speechPlaybackEpoch = 0;
        int pendingSpeechBufferCount = 0;
        std::size_t pendingRequestCount = 0;
        bool isSynthesizing = false;
        std::optional<std::string> currentUtterance;
    };

    static std::shared_ptr<SpatialSpeechOutput> create(Dependencies dependencies);
    ~SpatialSpeechOutput() override;

    // SpeechOutputting
    void speak(const std::string& text, SpeechQueueing queueing) override;
    void stopSpeaking() override;
    void playChangeEarcon() override;
    void playAcknowledgmentSound() override;
    bool panLeft() const override;
    void setPanLeft(bool panLeft) override;

    // SpeechPlaybackObserving; the callback runs on the output's queue.
    bool isSpeaking() const override;
    void setOnSpeechFinished(std::function<void()> callback) override;
    // For a program that speaks one sentence and ends: speaks `text` after what is queued
    // and waits until it has played; false when it did not finish within the timeout.
    bool speakAndWait(const std::string& text, std::chrono::milliseconds timeout);

    std::optional<std::string> voiceIdentifier() const;
    void setVoiceIdentifier(const std::optional<std::string>& identifier);
    float rateMultiplier() const;
    void setRateMultiplier(float multiplier);
    float volume() const;
    void setVolume(float percent);
    std::optional<std::string> lastError() const;

    SpeechOutputDeviceSelection outputDeviceSelection() const;
    void setOutputDeviceSelection(const SpeechOutputDeviceSelection& selection);
    std::optional<AudioOutputDevice> currentOutputDevice() const;
    std::vector<AudioOutputDevice> availableOutputDevices() const;

    Bookkeeping bookkeeping() const;

    static float normalizeVolumePercentage(float percent) {
        return speechvoices::normalizeVolumePercentage(percent);
    }
    static std::vector<SpeechVoiceDescriptor>
    filteredVoices(const std::string& locale, const std::vector<SpeechVoiceDescriptor>& voices) {
        return speechvoices::filteredVoices(locale, voices);
    }
    static std::vector<SpeechVoiceMenuOption>
    voiceMenuOptions(const std::string& locale, const std::vector<SpeechVoiceDescriptor>& voices) {
        return speechvoices::voiceMenuOptions(locale, voices);
    }

  private:
    // Only create() can build one: it connects the callbacks that need a shared pointer.
    struct Passkey {};

  public:
    SpatialSpeechOutput(Passkey, Dependencies dependencies);

  private:
    // Speech path (SpatialSpeechOutput.cpp)
    void onQueue(const std::function<void()>& work) const;
    void configureOnQueue();
    void refreshSpeakingSnapshot();
    void startNextSynthesisIfNeeded();
    // True when the buffer was scheduled; its completion then releases it from `throttle`.
    bool handleSynthesizedBuffer(const SharedAudioBuffer& buffer, std::uint64_t generation,
                                 const std::shared_ptr<SynthesisThrottle>& throttle);
    void finishSynthesis(std::uint64_t generation);
    void configureSpeechConnection(const AudioFormat& format);
    SharedAudioBuffer prepareForPlayback(const SharedAudioBuffer& buffer, std::uint64_t generation);
    void speechBufferCompleted(std::uint64_t epoch);
    void notifyIfIdle();
    void performStop();
    void discardConverter();
    std::function<void()> queueEntry(std::function<void(SpatialSpeechOutput&)> work) const;
    void prunePlayingUtterances();
    void playEarcon(const SharedAudioBuffer& buffer, const char* unavailableMessage);
    void applyPan();

    // Engine and devices (SpatialSpeechOutputEngine.cpp)
    void applyVolume(float percent);
    std::optional<AudioFormat> connectGainStage();
    bool ensureEngineRunning();
    void configureSelectedOutputDevice();
    bool applyDevice(const AudioOutputDevice& device);
    void installDeviceListeners();
    void removeDeviceListeners();
    // Why a rebuild is scheduled: a sink appearing or going away rebuilds only when it
    // changes which device the output resolves to.
    enum class RebuildCause { outputChanged, deviceListChanged };
    void scheduleRebuild(double delaySeconds, RebuildCause cause = RebuildCause::outputChanged);
    bool deviceListChangeLeavesOutputAsItIs();
    void rebuildForDeviceChange();
    bool hasWork() const;
    void outputUnavailable();
    void scheduleIdleStop();
    void log(const std::string& message) const { log_(message); }

    struct DeviceChangeRebuildDebouncer {
        bool hasPendingRebuild = false;
        bool onlyDeviceListChanged = false; // every event it absorbed was a list change
        std::shared_ptr<bool> cancelled;    // the pending work item's cancel flag
    };
    struct AudioListenerLifecycle {
        bool isInstalled = false;
    };

    std::shared_ptr<SerialQueue> stateQueue_;
    mutable std::mutex snapshotLock_;
    bool speakingSnapshot_ = false;

    std::unique_ptr<AudioEngine> engine_;
    AudioFormat playbackFormat_;
    SharedAudioBuffer earconBuffer_;
    SharedAudioBuffer acknowledgmentBuffer_;
    std::shared_ptr<SpeechSynthesizing> synthesizer_;
    std::string preferredLocale_;
    std::shared_ptr<AudioOutputDeviceProviding> outputDeviceProvider_;
    LogFunction log_;
    DelayedScheduler scheduleAfter_;

    std::deque<std::string> pendingRequests_;
    bool isSynthesizing_ = false;
    std::optional<std::string> currentUtterance_;
    std::uint64_t activeGeneration_ = 0;
    std::uint64_t speechPlaybackEpoch_ = 0;
    int pendingSpeechBufferCount_ = 0;
    std::optional<AudioFormat> speechConnectionFormat_;
    std::unique_ptr<SampleConverter> speechConverter_;
    struct ConverterDescriptor {
        std::uint64_t utteranceGeneration;
        AudioFormat sourceFormat;
        AudioFormat connectionFormat;
        bool operator==(const ConverterDescriptor&) const = default;
    };
    std::optional<ConverterDescriptor> speechConverterDescriptor_;
    std::optional<std::string> lastError_;
    std::function<void()> onSpeechFinished_;
    std::shared_ptr<SynthesisThrottle> synthesisThrottle_; // the current utterance's
    // Seconds of retries so far without an output while speech waited.
    double unavailableSeconds_ = 0;
    std::uint64_t idleStopGeneration_ = 0; // a scheduled idle stop counts only if unchanged
    // Utterances whose scheduled buffers have not all played yet, oldest first, so that
    // a device change can speak them again.
    struct PlayingUtterance {
        std::uint64_t generation;
        std::string text;
        int outstandingBuffers;
    };
    std::deque<PlayingUtterance> playingUtterances_;

    bool panLeft_ = true;
    std::optional<std::string> voiceIdentifier_;
    float rateMultiplier_ = 1.0f;
    float volume_ = 100;

    SpeechOutputDeviceSelection outputDeviceSelection_;
    std::optional<AudioOutputDevice> currentOutputDevice_;
    std::optional<AudioFormat> postMixerFormat_;
    AudioListenerLifecycle defaultOutputDeviceListenerLifecycle_;
    AudioListenerLifecycle outputDeviceListListenerLifecycle_;
    DeviceChangeRebuildDebouncer deviceChangeRebuildDebouncer_;
};

} // namespace orvanta
