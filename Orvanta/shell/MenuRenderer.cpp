#include "Orvanta/shell/MenuRenderer.hpp"

#include <QAction>
#include <QKeySequence>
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

} // namespace

MenuRenderer::MenuRenderer(QMenu* root, TreeProvider tree, Chosen chosen, WillOpen willOpen,
                           std::string rootName)
    : root_(root), rootName_(std::move(rootName)), tree_(std::move(tree)),
      chosen_(std::move(chosen)), willOpen_(std::move(willOpen)) {
    submenus_[rootName_] = root;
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
        if (!active.isEmpty() && action->text() == active)
            menu->setActiveAction(action);
    }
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
