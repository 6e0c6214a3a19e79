/*
 * Gives screen readers an interface for each item of a pop-up menu. install registers a factory
 * that Qt asks for QAction objects; it answers only for actions that sit in a QMenu, so menu-bar
 * items keep Qt's own. Each interface holds a guarded pointer to its action and looks up the
 * owning menu on every query, so its parent, rect, window, state and validity follow the menu as
 * it changes. An item's only child is its submenu, and its one action presses, toggles or opens
 * that submenu.
 */
#include "Orvanta/shell/MenuItemAccessible.hpp"

#include "Orvanta/shell/PopupMenuAccessible.hpp"

#include <QAction>
#include <QMenu>

namespace orvanta::shell {
namespace {

QAccessibleInterface* menuItemFactory(const QString& className, QObject* object) {
    // Any other class gets nullptr, leaving it to Qt's other factories or its defaults.
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = static_cast<QAction*>(object);
    // An action shown only in a menu bar, or in no menu, gets nullptr.
    return MenuItemAccessible::popupOwning(action) ? new MenuItemAccessible(action) : nullptr;
}

// "&&" is a literal ampersand, a single "&" marks the Alt key letter.
QString withoutMnemonic(const QString& text) {
    // Each "&" followed by a character is dropped and that character kept: "&Open" gives Open,
    // "Save && Quit" gives Save & Quit; a trailing "&" stays.
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

} // namespace

MenuItemAccessible::MenuItemAccessible(QAction* action) : action_(action) {}

void MenuItemAccessible::install() {
    // The static initialiser runs the lambda once, so repeated calls install nothing twice; the
    // menu interface is installed together with the item factory.
    static const bool installed = [] {
        PopupMenuAccessible::install();
        QAccessible::installFactory(menuItemFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QWidget* MenuItemAccessible::popupOwning(const QAction* action) {
    if (!action)
        return nullptr;
    for (QObject* associated : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(associated); menu && menu != action->menu())
            return menu;
    return nullptr;
}

bool MenuItemAccessible::isValid() const {
    // False once the action is deleted or no longer sits in a pop-up menu.
    return popupOwning(action_) != nullptr;
}

QObject* MenuItemAccessible::object() const {
    return action_;
}

QWindow* MenuItemAccessible::window() const {
    QWidget* owner = popupOwning(action_);
    return owner ? owner->windowHandle() : nullptr;
}

// No point inside an item maps to a child.
QAccessibleInterface* MenuItemAccessible::childAt(int, int) const {
    return nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(popupOwning(action_));
}

QAccessibleInterface* MenuItemAccessible::child(int index) const {
    // The only child, index 0, is the submenu the item opens.
    if (index == 0 && action_ && action_->menu())
        return QAccessible::queryAccessibleInterface(action_->menu());
    return nullptr;
}

int MenuItemAccessible::childCount() const {
    return action_ && action_->menu() ? 1 : 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child && action_ && action_->menu() && child->object() == action_->menu() ? 0 : -1;
}

QString MenuItemAccessible::text(QAccessible::Text kind) const {
    if (!action_)
        return {};
    switch (kind) {
    case QAccessible::Name:
        // Mnemonic marks are removed so the name reads as it is shown.
        return withoutMnemonic(action_->text());
    case QAccessible::Accelerator:
        return action_->shortcut().toString(QKeySequence::NativeText);
    case QAccessible::Description:
        return action_->statusTip();
    default:
        return {};
    }
}

// Texts come from the action and cannot be set here.
void MenuItemAccessible::setText(QAccessible::Text, const QString&) {}

QRect MenuItemAccessible::rect() const {
    auto* menu = qobject_cast<QMenu*>(popupOwning(action_));
    if (!menu)
        return {};
    // actionGeometry is in the menu's coordinates; the rectangle is moved to screen coordinates,
    // keeping its size.
    const QRect local = menu->actionGeometry(action_);
    return QRect(menu->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::Role MenuItemAccessible::role() const {
    if (!action_)
        return QAccessible::MenuItem;
    if (action_->isSeparator())
        return QAccessible::Separator;
    // Qt 6.4's bridge to AT-SPI passes on no "checkable" state and has no role for a menu
    // inside a menu: the nearest roles it does pass on.
    if (action_->menu())
        return QAccessible::PopupMenu;
    if (action_->isCheckable())
        return QAccessible::CheckBox;
    return QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const {
    QAccessible::State state;
    auto* menu = qobject_cast<QMenu*>(popupOwning(action_));
    if (!action_ || !menu)
        return state;
    // Hidden when the menu is closed or the action is hidden; focused when it is the menu's active
    // action; separators report disabled.
    state.invisible = !menu->isVisible() || !action_->isVisible();
    state.focusable = true;
    state.focused = menu->activeAction() == action_;
    state.disabled = action_->isSeparator() || !action_->isEnabled();
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    // A submenu item reports expanded while its submenu shows and collapsed otherwise.
    if (QMenu* submenu = action_->menu()) {
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = submenu->isVisible();
        state.collapsed = !submenu->isVisible();
    }
    return state;
}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Only the action interface is offered; every other type gets nullptr.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

QStringList MenuItemAccessible::actionNames() const {
    if (!action_ || action_->isSeparator())
        return {};
    // One action per item: open for a submenu, toggle for a checkable item, press for the rest;
    // separators have none.
    if (action_->menu())
        return {showMenuAction()};
    return action_->isCheckable() ? QStringList{toggleAction()} : QStringList{pressAction()};
}

void MenuItemAccessible::doAction(const QString& actionName) {
    // Disabled items ignore every action.
    if (!action_ || !action_->isEnabled())
        return;
    if (actionName == showMenuAction()) {
        // Opening makes the item the active one in the menu it sits in.
        if (auto* menu = qobject_cast<QMenu*>(popupOwning(action_)))
            menu->setActiveAction(action_);
    } else if (actionName == pressAction() || actionName == toggleAction()) {
        action_->trigger();
    }
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString&) const {
    // No per-action key bindings are reported; the shortcut is given through the Accelerator text
    // instead.
    return {};
}

} // namespace orvanta::shell
