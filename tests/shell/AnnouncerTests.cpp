/*
 * Tests, built only for Qt before 6.8, that each announcement appears as its own notification
 * window. The window carries the Notification role and the text as its accessible name, shows
 * without activating, and hides again. A second announcement made during the first one's duration
 * waits and gets a new window, while the first window keeps its text.
 */
#include "Orvanta/shell/Announcer.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QAccessible>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
TEST(AnnouncerTest, ShowsANotificationWithoutFocusThatHidesAgain) {
    testing::qtTestApplication();
    // An active window beforehand lets the test show that the notification does not take
    // activation.
    QWidget focused;
    focused.show();
    focused.activateWindow();
    QTest::qWaitForWindowActive(&focused);

    Announcer announcer(300, nullptr, [](const QString&) { return 100; });
    announcer.announce("New description available", nullptr);
    QPointer<QWidget> window = announcer.notificationWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    EXPECT_EQ(accessible->text(QAccessible::Name), "New description available");
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(window->isActiveWindow());

    // The QPointer goes null if the window is deleted, so either deleting or hiding it passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 5000))
        << "the notification stays";
}

// A screen reader reads a notification's name when it gets to it, maybe after the next
// announcement: each has a window of its own that keeps its text, shown in turn.
TEST(AnnouncerTest, AnnouncementsCloseTogetherEachKeepTheirOwnWindowInOrder) {
    testing::qtTestApplication();
    Announcer announcer(5000, nullptr, [](const QString&) { return 200; });
    announcer.announce("Auto-Describe on Slide Change on", nullptr);
    QPointer<QWidget> first = announcer.notificationWindow();
    ASSERT_TRUE(first);
    announcer.announce("Describe Only What Changed off", nullptr);
    // The second waits its turn; the first keeps its name meanwhile.
    QTest::qWait(50);
    EXPECT_EQ(announcer.notificationWindow(), first.data());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name),
              "Auto-Describe on Slide Change on");
    ASSERT_TRUE(QTest::qWaitFor([&] { return announcer.notificationWindow() != first; }, 2000));
    QWidget* second = announcer.notificationWindow();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name),
              "Describe Only What Changed off");
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(announcer.isIdle() || QTest::qWaitFor([&] { return announcer.isIdle(); }, 2000));
}
#endif

} // namespace
} // namespace orvanta
