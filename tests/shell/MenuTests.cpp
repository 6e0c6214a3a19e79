/*
 * Tests MenuRenderer and the accessible items installed by MenuItemAccessible. The renderer fills
 * a QMenu from the MenuItem tree that its callback returns and redraws whenever the menu opens,
 * which deletes the previous actions. popupFocusing opens a menu at a point and focuses either the
 * first item or the action matching a command and value. The tests send real key presses and then
 * check focus and what the accessibility interfaces report.
 */
#include "Orvanta/shell/MenuItemAccessible.hpp"
#include "Orvanta/shell/MenuRenderer.hpp"

#include "tests/shell/QtTestApplication.hpp"

#include <QAccessible>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::shell {
namespace {

using app::MenuItem;

// Builds four checkable rate choices, with the one exactly equal to current checked, followed by a
// separator and Done.
MenuItem rateMenu(double current) {
    MenuItem rate = MenuItem::submenu("rate", "Rate", {});
    for (auto [title, value] :
         {std::pair{"Slower", 0.8}, {"Normal", 1.0}, {"Faster", 1.25}, {"Fastest", 1.5}}) {
        MenuItem item = MenuItem::command("selectSpeechRate", title, value);
        item.checkable = true;
        item.checked = value == current;
        rate.children.push_back(item);
    }
    rate.children.push_back(MenuItem::separator());
    rate.children.push_back(MenuItem::command("done", "Done"));
    return rate;
}

// The status menu's shape where it matters: a first item with a submenu whose list
// loads, a command, toggles on and off, a choice submenu.
struct MenuTest : ::testing::Test {
    QApplication& application = testing::qtTestApplication();
    // Starts with a loading placeholder; a test swaps in real windows and calls refresh().
    std::vector<MenuItem> windows{MenuItem::placeholder("Loading windows...")};
    double rate = 1.0;
    std::vector<std::string> chosen;

    // Installed before any menu is queried, so the accessibility interfaces are the custom ones.
    MenuTest() { MenuItemAccessible::install(); }

    MenuItem tree() const {
        MenuItem root = MenuItem::submenu("status", "Orvanta", {});
        root.children.push_back(MenuItem::submenu("chooseWindow", "Choose Window...", windows));
        root.children.push_back(MenuItem::command("describeNow", "Describe Now"));
        root.children.push_back(MenuItem::toggle("toggleAutoDescribe", "Auto-Describe", false));
        root.children.push_back(MenuItem::toggle("togglePanLeft", "Left Ear", true));
        root.children.push_back(rateMenu(rate));
        return root;
    }

    std::unique_ptr<MenuRenderer> render(QMenu* menu, const std::string& name = "status") {
        return std::make_unique<MenuRenderer>(
            menu, [this] { return tree(); },
            [this](const MenuItem& item) { chosen.push_back(item.title); }, nullptr, name);
    }

    static QString activeTitle(QMenu* menu) {
        QAction* active = menu->activeAction();
        // Never a freed action: the active one is one of the menu's own.
        if (!active || !menu->actions().contains(active))
            return "(none)";
        return active->text();
    }
};

// Choosing a rate reopens the Rate menu on the chosen item. Opening redraws the menu,
// which deletes the actions it had: the item must be found again, not remembered.
TEST_F(MenuTest, AReopenedMenuFocusesTheChosenItemAfterItsRedraw) {
    for (auto [value, title] : {std::pair{1.25, "Faster"}, {0.8, "Slower"}, {1.5, "Fastest"}}) {
        rate = value;
        QMenu menu;
        auto renderer = render(&menu, "rate");
        // A QPointer, so it becomes null when the redraw deletes this action.
        QPointer<QAction> before = MenuRenderer::actionFor(&menu, "selectSpeechRate", value);
        MenuRenderer::popupFocusing(&menu, {100, 100}, "selectSpeechRate", value);
        EXPECT_TRUE(before.isNull()) << "the redraw no longer replaces the actions";
        EXPECT_EQ(activeTitle(&menu), title);
        EXPECT_TRUE(menu.activeAction()->isChecked());
        // Moving up changes the active title, which shows that keyboard focus really sits on the
        // chosen item.
        QTest::keyClick(&menu, Qt::Key_Up);
        EXPECT_NE(activeTitle(&menu), title);
        menu.close();
    }
}

TEST_F(MenuTest, TheMenuAtThePointerFocusesItsFirstItemClosed) {
    QMenu menu;
    auto renderer = render(&menu);
    // With no command given, the first item is focused and its submenu stays closed.
    MenuRenderer::popupFocusing(&menu, {100, 100});
    EXPECT_EQ(activeTitle(&menu), "Choose Window...");
    QMenu* windowList = renderer->submenu("chooseWindow");
    ASSERT_NE(windowList, nullptr);
    EXPECT_FALSE(windowList->isVisible());
    QTest::keyClick(&menu, Qt::Key_Down);
    EXPECT_EQ(activeTitle(&menu), "Describe Now");
    menu.close();
}

TEST_F(MenuTest, RightOnTheWindowListFocusesItsFirstItemWhileLoadingAndAfter) {
    QMenu menu;
    auto renderer = render(&menu);
    MenuRenderer::popupFocusing(&menu, {100, 100});
    // Right opens the window list with the placeholder focused; after refresh() its first real
    // item is focused instead.
    QTest::keyClick(&menu, Qt::Key_Right);
    QMenu* windowList = renderer->submenu("chooseWindow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowList->isVisible(); }, 2000));
    EXPECT_EQ(activeTitle(windowList), "Loading windows...");

    MenuItem keynote = MenuItem::command("selectTarget", "Keynote - Results", std::string("w1"));
    keynote.checkable = true;
    windows = {keynote, MenuItem::command("selectTarget", "Firefox - Meet", std::string("w2"))};
    renderer->refresh();
    EXPECT_EQ(activeTitle(windowList), "Keynote - Results");
    QTest::keyClick(windowList, Qt::Key_Down);
    EXPECT_EQ(activeTitle(windowList), "Firefox - Meet");
    menu.close();
}

// What the screen reader is told about each kind of item.
TEST_F(MenuTest, ItemsTellTheirKindAndState) {
    QMenu menu;
    auto renderer = render(&menu);
    struct Case {
        QString title;
        QAccessible::Role role;
        bool checkable;
        bool checked;
        bool expandable;
    };
    // The cases follow the tree's order: submenus are expandable PopupMenus, toggles are checkable
    // CheckBoxes checked by their value, and a command is a plain MenuItem.
    const std::vector<Case> cases{
        {"Choose Window...", QAccessible::PopupMenu, false, false, true},
        {"Describe Now", QAccessible::MenuItem, false, false, false},
        {"Auto-Describe", QAccessible::CheckBox, true, false, false},
        {"Left Ear", QAccessible::CheckBox, true, true, false},
        {"Rate", QAccessible::PopupMenu, false, false, true},
    };
    QAccessibleInterface* accessibleMenu = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_EQ(accessibleMenu->childCount(), static_cast<int>(cases.size()));
    for (int i = 0; i < accessibleMenu->childCount(); ++i) {
        QAccessibleInterface* item = accessibleMenu->child(i);
        const Case& c = cases[i];
        EXPECT_EQ(item->text(QAccessible::Name), c.title);
        EXPECT_EQ(item->role(), c.role) << c.title.toStdString();
        EXPECT_EQ(bool(item->state().checkable), c.checkable) << c.title.toStdString();
        EXPECT_EQ(bool(item->state().checked), c.checked) << c.title.toStdString();
        EXPECT_EQ(bool(item->state().expandable), c.expandable) << c.title.toStdString();
        EXPECT_EQ(item->parent()->object(), &menu);
        // A screen reader drops an item whose place in its menu is unknown.
        EXPECT_EQ(accessibleMenu->indexOfChild(item), i) << c.title.toStdString();
        // An expandable item's only child is its submenu.
        EXPECT_EQ(item->childCount(), c.expandable ? 1 : 0);
    }
    // The rate choices are checkable too, and the submenu is the item's child.
    QAccessibleInterface* rateItem = accessibleMenu->child(4);
    QAccessibleInterface* rateMenu = rateItem->child(0);
    ASSERT_NE(rateMenu, nullptr);
    EXPECT_EQ(rateMenu->object(), renderer->submenu("rate"));
    // Index 1 is Normal, checked because the fixture's rate is 1.0; Slower at index 0 is not.
    QAccessibleInterface* normal = rateMenu->child(1);
    EXPECT_EQ(normal->text(QAccessible::Name), "Normal");
    EXPECT_TRUE(normal->state().checkable);
    EXPECT_TRUE(normal->state().checked);
    EXPECT_FALSE(rateMenu->child(0)->state().checked);
}

} // namespace
} // namespace orvanta::shell
