#include "OrvantaKit/meeting/TapSpeechActivitySource.hpp"

#include <algorithm>
#include <cstring>

namespace orvanta {
namespace {

struct StreamSamples {
    std::uint32_t streamID;
    std::vector<float> samples;
};

// The buffers' samples, concatenated in order within each stream.
std::vector<StreamSamples> samplesByStream(const std::vector<AudioTapBuffer>& buffers,
                                           const AudioTapFormat& format) {
    std::vector<StreamSamples> streams;
    if (format.bitsPerChannel != 32 && format.bitsPerChannel != 0)
        return streams;
    for (const auto& buffer : buffers) {
        const std::size_t count = buffer.data.size() / sizeof(float);
        if (count == 0)
            continue;
        auto stream = std::find_if(streams.begin(), streams.end(), [&](const StreamSamples& s) {
            return s.streamID == buffer.streamID;
        });
        if (stream == streams.end())
            stream = streams.insert(streams.end(), StreamSamples{buffer.streamID, {}});
        const std::size_t start = stream->samples.size();
        stream->samples.resize(start + count);
        std::memcpy(stream->samples.data() + start, buffer.data.data(), count * sizeof(float));
    }
    return streams;
}

} // namespace

TapSpeechActivitySource::TapSpeechActivitySource(
    RMSVoiceActivityDetector::Configuration configuration, Instant timestamp, ClockFunction clock)
    : configuration_(configuration), clock_(std::move(clock)),
      lastHeard_(timestamp), latestActivity_{false, timestamp} {}

SpeechActivity TapSpeechActivitySource::latestSpeechActivity() {
    const Instant now = clock_ ? clock_() : 0;
    std::lock_guard lock(mutex_);
    if (clock_ && latestActivity_.isHumanSpeaking && now - lastHeard_ >= silentAfterSeconds) {
        // Speech that stopped arriving mid-word must not hold descriptions back for good;
        // the detectors start afresh when sound comes again.
        detectors_.clear();
        lastRMSLevel_ = 0;
        latestActivity_ = SpeechActivity{.isHumanSpeaking = false, .timestamp = now};
    }
    return latestActivity_;
}

bool TapSpeechActivitySource::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

float TapSpeechActivitySource::lastRMSLevel() const {
    std::lock_guard lock(mutex_);
    return lastRMSLevel_;
}

void TapSpeechActivitySource::consume(const std::vector<AudioTapBuffer>& buffers,
                                      const AudioTapFormat& format, Instant timestamp) {
    const std::vector<StreamSamples> streams = samplesByStream(buffers, format);
    if (streams.empty())
        return;
    std::lock_guard lock(mutex_);
    running_ = true;
    lastHeard_ = timestamp;
    for (const auto& stream : streams) {
        auto& detector = detectors_.try_emplace(stream.streamID, configuration_).first->second;
        detector.process(stream.samples, format.sampleRate, format.channelCount);
        lastRMSLevel_ = detector.lastRMSLevel();
    }
    const bool speaking = std::any_of(detectors_.begin(), detectors_.end(), [](const auto& entry) {
        return entry.second.isHumanSpeaking();
    });
    latestActivity_ = SpeechActivity{speaking, timestamp};
}

void TapSpeechActivitySource::tapDidStop(Instant timestamp) {
    std::lock_guard lock(mutex_);
    running_ = false;
    detectors_.clear();
    lastRMSLevel_ = 0;
    latestActivity_ = SpeechActivity{.isHumanSpeaking = false, .timestamp = timestamp};
}

} // namespace orvanta
