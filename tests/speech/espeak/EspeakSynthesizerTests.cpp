#include "OrvantaKit/speech/espeak/EspeakSynthesizer.hpp"
#include "tests/support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <future>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanta {
namespace {

TEST(EspeakSynthesizerTest, ListsTheInstalledVoices) {
    auto synthesizer = EspeakSynthesizer::shared();
    ASSERT_EQ(synthesizer->initializationError(), std::nullopt);
    auto voices = synthesizer->availableVoices();
    auto us = std::find_if(voices.begin(), voices.end(),
                           [](auto& v) { return v.identifier == "gmw/en-US"; });
    ASSERT_NE(us, voices.end());
    EXPECT_EQ(us->language, "en-us");
    EXPECT_EQ(us->name, "English (America)");
    EXPECT_EQ(us->quality, SpeechVoiceDescriptor::Quality::defaultQuality);
    EXPECT_EQ(EspeakSynthesizer::shared(), synthesizer); // one owner per process
}

TEST(EspeakSynthesizerTest, WritesBuffersThenTheEndMarkerAndStopsWhenTold) {
    auto synthesizer = EspeakSynthesizer::shared();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SharedAudioBuffer> buffers;
    SpeechUtterance utterance{"Hello from the left ear.", "gmw/en-US", 175, 1};
    synthesizer->write(utterance, [&](SharedAudioBuffer buffer) {
        std::lock_guard lock(mutex);
        buffers.push_back(std::move(buffer));
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] {
        return !buffers.empty() && buffers.back()->frameCount == 0;
    }));
    std::size_t frames = 0;
    float peak = 0;
    for (auto& buffer : buffers) {
        EXPECT_EQ(buffer->format, AudioFormat::standard(22050, 1));
        frames += buffer->frameCount;
        for (float sample : buffer->samples)
            peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_GT(frames, 22050u / 2); // more than half a second of speech
    EXPECT_GT(peak, 0.05f);
    lock.unlock();

    // Stopped while synthesizing: nothing more arrives, not even the end marker.
    std::atomic<int> delivered{0};
    synthesizer->write({"This long sentence is abandoned as soon as its first words arrive, so "
                        "the rest of it is never heard.",
                        std::nullopt, 175, 1},
                       [&](SharedAudioBuffer) {
                           ++delivered;
                           synthesizer->stopImmediately();
                       });
    // A later utterance, asked for once the stop happened, runs after that synthesis on
    // the same queue: its end marker means the abandoned one is over.
    testing::waitUntil([&] { return delivered != 0; }, 20, 0.01);
    std::promise<void> later;
    synthesizer->write({"Later.", std::nullopt, 175, 1}, [&](SharedAudioBuffer buffer) {
        if (buffer->frameCount == 0)
            later.set_value();
    });
    ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(delivered, 1);
}

} // namespace
} // namespace orvanta
