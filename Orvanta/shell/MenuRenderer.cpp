#include "Orvanta/shell/MenuRenderer.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QProxyStyle>
#include <QVariant>

namespace orvanta::shell {
namespace {

QVariant variantOf(const app::MenuItem::Value& value) {
    if (auto text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    if (auto number = std::get_if<double>(&value))
        return *number;
    return {};
}

app::MenuItem::Value valueOf(const QVariant& variant) {
    if (variant.typeId() == QMetaType::QString)
        return variant.toString().toStdString();
    if (variant.typeId() == QMetaType::Double)
        return variant.toDouble();
    return {};
}

// '&' marks a mnemonic in Qt; window titles and device names may contain one.
QString literal(const std::string& text) {
    return QString::fromStdString(text).replace('&', "&&");
}

// Lets the keys reach disabled items, so a screen reader names them as unavailable
// instead of skipping them, and a list that holds only "Loading windows..." still gets
// the focus when it opens.
class MenuStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void useMenuStyle(QMenu* menu) {
    static QPointer<MenuStyle> style;
    if (!style) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    menu->setStyle(style);
}

void focusFirstItem(QMenu* menu) {
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) {
            menu->setActiveAction(action);
            return;
        }
}

} // namespace

MenuRenderer::MenuRenderer(QMenu* root, TreeProvider tree, Chosen chosen, WillOpen willOpen,
                           std::string rootName)
    : root_(root), rootName_(std::move(rootName)), tree_(std::move(tree)),
      chosen_(std::move(chosen)), willOpen_(std::move(willOpen)) {
    submenus_[rootName_] = root;
    useMenuStyle(root);
    QObject::connect(root, &QMenu::aboutToShow, root, [this] { opening(root_, rootName_); });
    const app::MenuItem current = tree_();
    if (const app::MenuItem* item = rootItem(current))
        fillChildren(root, item->children);
}

const app::MenuItem* MenuRenderer::rootItem(const app::MenuItem& tree) const {
    return rootName_ == "status" ? &tree : tree.find(rootName_);
}

void MenuRenderer::opening(QMenu* menu, const std::string& name) {
    if (willOpen_)
        willOpen_(name);
    const app::MenuItem tree = tree_();
    if (name == rootName_) {
        if (const app::MenuItem* item = rootItem(tree))
            fillChildren(menu, item->children);
    } else if (const app::MenuItem* item = tree.find(name)) {
        fillChildren(menu, item->children);
    }
}

void MenuRenderer::refresh() {
    const app::MenuItem tree = tree_();
    if (root_ && !root_->isVisible()) {
        if (const app::MenuItem* item = rootItem(tree))
            fillChildren(root_, item->children);
        return;
    }
    // While menus are open only the open ones are redrawn (a listing that arrives while
    // "Choose Window" is shown); the rest are drawn when they open.
    for (auto& [name, menu] : submenus_)
        if (menu && menu != root_ && menu->isVisible())
            if (const app::MenuItem* item = tree.find(name))
                fillChildren(menu, item->children);
}

QMenu* MenuRenderer::submenu(const std::string& name) const {
    auto found = submenus_.find(name);
    return found == submenus_.end() ? nullptr : found->second.data();
}

void MenuRenderer::fillChildren(QMenu* menu, const std::vector<app::MenuItem>& children) {
    const QString active = menu->activeAction() ? menu->activeAction()->text() : QString();
    bool activeRestored = false;
    for (QAction* old : menu->actions())
        if (QMenu* sub = old->menu(); sub && sub->parent() == menu)
            sub->deleteLater();
    menu->clear();
    for (const auto& child : children) {
        if (child.kind == app::MenuItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        if (child.kind == app::MenuItem::Kind::submenu) {
            QMenu* sub = menu->addMenu(literal(child.title));
            useMenuStyle(sub);
            sub->setEnabled(child.enabled);
            const std::string name = child.action;
            submenus_[name] = sub;
            QObject::connect(sub, &QMenu::aboutToShow, sub,
                             [this, sub, name] { opening(sub, name); });
            fillChildren(sub, child.children);
            continue;
        }
        QAction* action = menu->addAction(literal(child.title));
        action->setEnabled(child.enabled);
        action->setCheckable(child.checkable);
        action->setChecked(child.checked);
        action->setData(variantOf(child.value));
        action->setProperty("orvantaAction", QString::fromStdString(child.action));
        if (!child.shortcut.empty()) {
            // Shown beside the title; the global keys themselves are grabbed elsewhere.
            action->setShortcut(QKeySequence(QString::fromStdString(child.shortcut)));
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        QObject::connect(action, &QAction::triggered, menu, [this, child] {
            app::MenuItem chosen = child;
            chosen_(chosen);
        });
        if (!active.isEmpty() && action->text() == active && !activeRestored) {
            menu->setActiveAction(action);
            activeRestored = true;
        }
    }
    // The focused item went away (the window list replacing "Loading windows..."): the
    // focus stays in this menu, on its first item.
    if (!active.isEmpty() && !activeRestored && menu->isVisible())
        focusFirstItem(menu);
}

QAction* MenuRenderer::actionFor(QMenu* menu, const std::string& action,
                                 const app::MenuItem::Value& value) {
    if (!menu)
        return nullptr;
    for (QAction* candidate : menu->actions())
        if (candidate->property("orvantaAction").toString().toStdString() == action &&
            valueOf(candidate->data()) == value)
            return candidate;
    return nullptr;
}

} // namespace orvanta::shell

namespace orvanta::shell {

void MenuRenderer::popupFocusing(QMenu* menu, const QPoint& position, const std::string& action,
                                 const app::MenuItem::Value& value) {
    // Showing the menu redraws it, which replaces every action: the item is looked up by
    // what it stands for once the menu is up, never kept across the redraw.
    menu->popup(position);
    QAction* item = action.empty() ? nullptr : actionFor(menu, action, value);
    if (item && !item->menu()) {
        menu->setActiveAction(item);
        return;
    }
    // As the Down key does: setActiveAction would open a first item's submenu and send
    // the keys there.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &down);
}

} // namespace orvanta::shell
