/*
 * Tests the announcement queue in real time. Text is passed to the show callback at once when
 * nothing is being heard; later text waits until the previous one's duration, taken from the
 * second callback, has passed. Waits use the Qt event loop and QElapsedTimer, so the queue's
 * timers actually fire.
 */
#include "Orvanta/shell/AnnouncementQueue.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct Shown {
    QString text;
    qint64 atMs;
};

struct AnnouncementQueueTest : ::testing::Test {
    QApplication& application = testing::qtTestApplication();
    QElapsedTimer clock;
    std::vector<Shown> shown;
    AnnouncementQueue queue{
        [this](const QString& text) {
            shown.push_back({text, clock.elapsed()});
        },
        [](const QString& text) { return text.startsWith("long") ? 400 : 150; }};

    AnnouncementQueueTest() { clock.start(); }
};

TEST_F(AnnouncementQueueTest, TheFirstIsShownAtOnceTheRestOnceEachInOrderAfterTheirGaps) {
    queue.add("long first");
    ASSERT_EQ(shown.size(), 1u) << "nothing was being heard: shown at once";
    queue.add("second");
    queue.add("third");
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_FALSE(queue.isIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.isIdle(); }, 3000));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "long first");
    EXPECT_EQ(shown[1].text, "second");
    EXPECT_EQ(shown[2].text, "third");
    // Each waits for the one before it to be heard.
    EXPECT_GE(shown[1].atMs - shown[0].atMs, 390);
    EXPECT_GE(shown[2].atMs - shown[1].atMs, 140);
}

TEST_F(AnnouncementQueueTest, AfterAQuietGapTheNextIsShownAtOnce) {
    queue.add("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.isIdle(); }, 3000));
    // After "second" has had its 150 ms the queue is idle, so "third" is shown at once.
    queue.add("third");
    EXPECT_EQ(shown.size(), 2u);
}

TEST(AnnouncementQueueDuration, GrowsWithTheTextAndIsBounded) {
    // The static estimate grows with the text, is at least 1000 ms for three words, and is capped
    // at 5000 ms even for 2000 characters.
    const int shortMs = AnnouncementQueue::spokenDurationMs("Rate set normal");
    const int longerMs = AnnouncementQueue::spokenDurationMs("Auto-Describe on Slide Change on");
    EXPECT_GT(longerMs, shortMs);
    EXPECT_GE(shortMs, 1000) << "Orca needs about a second for three words";
    EXPECT_LE(AnnouncementQueue::spokenDurationMs(QString(2000, 'a')), 5000);
}

} // namespace
} // namespace orvanta
