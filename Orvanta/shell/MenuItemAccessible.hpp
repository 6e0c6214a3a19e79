#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class QAction;
class QWidget;

namespace orvanta::shell {

// How a screen reader sees one item of a pop-up menu. Through Qt 6.4's AT-SPI bridge its
// own menu item hides that a toggle or a choice can be checked (an off toggle sounds like
// a command) and that an item opens a submenu; this one tells both: checkable items are
// check boxes with their state, items with a submenu are menus. Disabled items say so.
// Items of menu bars keep Qt's own. Needs PopupMenuAccessible for the menus (install()
// installs both).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    explicit MenuItemAccessible(QAction* action);

    // Makes every pop-up menu item of the application use this class. Idempotent; call
    // before the first menu is built.
    static void install();

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The pop-up menu showing `action`, if any.
    static QWidget* popupOwning(const QAction* action);

  private:
    QPointer<QAction> action_;
};

} // namespace orvanta::shell
