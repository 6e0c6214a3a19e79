/*
 * Gives every QMenu an accessible interface whose children are the menu's actions, in the menu's
 * order, each looked up through Qt's accessibility registry. install() registers a factory that Qt
 * asks for each object's interface, and the factory wraps any QMenu in this class. The parent
 * reported is the item that opens the submenu while another visible widget shows that item, and
 * otherwise the widget's usual parent.
 */
#include "Orvanta/shell/PopupMenuAccessible.hpp"

#include <QAction>
#include <QMenu>

namespace orvanta::shell {
namespace {

QAccessibleInterface* popupMenuFactory(const QString& className, QObject* object) {
    // Only the class name "QMenu" is answered here; any other class gets nullptr from this
    // factory.
    if (className == QLatin1String("QMenu"))
        return new PopupMenuAccessible(static_cast<QMenu*>(object));
    return nullptr;
}

} // namespace

PopupMenuAccessible::PopupMenuAccessible(QMenu* menu)
    : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

void PopupMenuAccessible::install() {
    // A function-local static is initialised once, so repeated install() calls register the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(popupMenuFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QMenu* PopupMenuAccessible::menu() const {
    return static_cast<QMenu*>(object());
}

int PopupMenuAccessible::childCount() const {
    return static_cast<int>(menu()->actions().size());
}

QAccessibleInterface* PopupMenuAccessible::child(int index) const {
    const QList<QAction*> actions = menu()->actions();
    // An index outside 0 to count - 1 has no child and gives nullptr.
    if (index < 0 || index >= actions.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(actions.at(index));
}

int PopupMenuAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    // A child whose object is not one of this menu's actions gives -1.
    return static_cast<int>(menu()->actions().indexOf(qobject_cast<QAction*>(child->object())));
}

QAccessibleInterface* PopupMenuAccessible::childAt(int x, int y) const {
    // x and y are screen coordinates and are mapped into the menu's own before the lookup; a point
    // over no item gives nullptr.
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
}

QAccessibleInterface* PopupMenuAccessible::parent() const {
    // A submenu belongs to the item that opens it, while that item's menu is showing.
    if (QAction* opener = menu()->menuAction())
        for (QObject* owner : opener->associatedObjects())
            if (auto* widget = qobject_cast<QWidget*>(owner);
                widget && widget != menu() && widget->isVisible())
                if (QAccessibleInterface* item = QAccessible::queryAccessibleInterface(opener))
                    return item;
    // No visible widget other than this menu shows the opening item, or the menu has no opener.
    return QAccessibleWidget::parent();
}

QString PopupMenuAccessible::text(QAccessible::Text kind) const {
    QString text = QAccessibleWidget::text(kind);
    // An unnamed menu takes its window title as its name; other kinds of text keep Qt's value,
    // even when empty.
    if (text.isEmpty() && kind == QAccessible::Name)
        text = menu()->windowTitle();
    return text;
}

} // namespace orvanta::shell
