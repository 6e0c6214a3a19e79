/*
 * Tests the stub frame source, the stub describer and the logging speech output by what callers
 * can observe. The source offers one fixed target and, only between start and stop, one uniform
 * frame stamped by the injected clock. The describer answers with fixed text named after the
 * verbosity and can be cancelled while it waits. The speech output writes one console line per
 * request and logs only speak requests and earcons.
 */
#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/core/StubDescriber.hpp"
#include "OrvantaKit/core/StubFrameSource.hpp"
#include "OrvantaKit/watch/LoggingSpeechOutput.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordingLog.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

namespace orvanta {
namespace {

TEST(StubFrameSource, OffersOneTargetAndOneFixedBlueFrame) {
    // The clock reads 500, so the frame's timestamp checked below comes from the clock function,
    // not from the target or the call order.
    testing::FakeClock clock(500);
    StubFrameSource source(clock.function());
    auto targets = source.availableTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].id, "stub-target");
    EXPECT_EQ(targets[0].appName, "Stub Meeting App");
    EXPECT_EQ(targets[0].title, "Shared Screen");
    EXPECT_TRUE(targets[0].isOnScreen);

    // There is no frame before start. The target passed to start differs from the offered one, and
    // a frame still appears, so start does not check which target it gets.
    EXPECT_FALSE(source.latestFrame());
    source.start(CaptureTarget{"anything", "Other", "Window", false});
    auto frame = source.latestFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.width(), 320);
    EXPECT_EQ(frame->image.height(), 180);
    EXPECT_EQ(frame->timestamp, 500);
    // 0.12, 0.39, 0.82 of 255, rounded; alpha opaque.
    EXPECT_EQ(frame->image.pixel(0, 0), (Image::Pixel{209, 99, 31, 255}));
    // The far corner matches the first pixel, so the frame is one solid colour.
    EXPECT_EQ(frame->image.pixel(319, 179), frame->image.pixel(0, 0));
    auto again = source.latestFrame();
    // A second call hands back an image sharing the first one's pixels rather than a newly filled
    // one.
    EXPECT_TRUE(again->image.sharesPixelsWith(frame->image));

    // After stop the source offers no frame again, just as before start.
    source.stop();
    EXPECT_FALSE(source.latestFrame());
}

TEST(StubDescriber, NamesTheVerbosityAndEchoesTextRecognition) {
    StubDescriber describer;
    CapturedFrame frame{Image::filled(4, 4, 0, 0, 0), 0};
    SceneDescription brief = describer.describe(frame, VerbosityLevel::brief, OCRGrounding::off);
    EXPECT_EQ(brief.text, "Stub description for brief verbosity.");
    EXPECT_EQ(brief.modelUsed, "stub");
    EXPECT_FALSE(brief.ocrGrounded);
    EXPECT_FALSE(brief.groundingDropped);
    EXPECT_FALSE(brief.diagnostics);
    // The detailed call with text recognition on is marked grounded, while the brief call with it
    // off was not.
    EXPECT_TRUE(describer.describe(frame, VerbosityLevel::detailed, OCRGrounding::on).ocrGrounded);
}

TEST(StubDescriber, ACancelledWaitFailsWithCancellation) {
    StubDescriber describer;
    CapturedFrame frame{Image::filled(4, 4, 0, 0, 0), 0};
    // The promise only tells the test that the thread is running; the describe call may still not
    // have begun its wait.
    std::promise<void> started;
    auto result = std::async(std::launch::async, [&] {
        started.set_value();
        return describer.describe(frame, VerbosityLevel::standard, OCRGrounding::on);
    });
    started.get_future().wait();
    // Cancel until the wait has seen it: the call may not have begun waiting yet.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        describer.cancel();
    // The cancellation comes back through the future as a CancellationError.
    EXPECT_THROW(result.get(), CancellationError);
    // Later calls wait and answer as usual.
    EXPECT_EQ(describer.describe(frame, VerbosityLevel::brief, OCRGrounding::on).text,
              "Stub description for brief verbosity.");
}

TEST(LoggingSpeechOutput, PrintsAndLogsEachRequest) {
    std::ostringstream out;
    testing::RecordingLog log;
    LoggingSpeechOutput speech(out, log.function());
    // Panning starts on the left.
    EXPECT_TRUE(speech.panLeft());
    // The text is printed exactly as given after the tags, leading spaces and trailing newline
    // included, which is why the expected output has a blank line after it.
    speech.speak("  Slide one\n", SpeechQueueing::interrupt);
    speech.setPanLeft(false);
    speech.speak("hello", SpeechQueueing::enqueue);
    speech.stopSpeaking();
    speech.playChangeEarcon();
    speech.playAcknowledgmentSound();
    EXPECT_EQ(out.str(), "[Speech][interrupting][pan=left]   Slide one\n\n"
                         "[Speech][queued][pan=center] hello\n"
                         "[Speech] stop\n"
                         "[Speech] earcon\n"
                         "[Speech] acknowledgment\n");
    // Only the two speak requests and the earcon reach the log. Stop and acknowledgment print to
    // the console but log nothing, and the log lines carry no pan.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"speakRequested interrupting=true text=  Slide one\n",
                                        "speakRequested interrupting=false text=hello",
                                        "earconScheduled frames=system format=NSSound.beep"}));
}

} // namespace
} // namespace orvanta
