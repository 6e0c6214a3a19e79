#pragma once

#include <QAccessibleWidget>

class QMenu;

namespace orvanta::shell {

// How a screen reader sees a pop-up menu whose items are MenuItemAccessible. Qt's own
// menu finds an item's place only when the item calls itself a plain menu item; this one
// finds every item's place whatever its role, so screen readers can follow the focus.
class PopupMenuAccessible : public QAccessibleWidget {
  public:
    explicit PopupMenuAccessible(QMenu* menu);

    // Makes every pop-up menu of the application use this class. Idempotent; call before
    // the first menu is built.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text kind) const override;

  private:
    QMenu* menu() const;
};

} // namespace orvanta::shell
