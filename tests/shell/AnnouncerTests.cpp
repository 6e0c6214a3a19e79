#include "Orvanta/shell/Announcer.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
TEST(AnnouncerTest, ShowsANotificationWithoutFocusThatHidesAgain) {
    testing::qtTestApplication();
    QWidget focused;
    focused.show();
    focused.activateWindow();
    QTest::qWaitForWindowActive(&focused);

    Announcer announcer(300);
    announcer.announce("New description available", nullptr);
    QWidget* window = announcer.notificationWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    EXPECT_EQ(accessible->text(QAccessible::Name), "New description available");
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(window->isActiveWindow());

    announcer.announce("Transcript copied", nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Transcript copied");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
}
#endif

} // namespace
} // namespace orvanta
