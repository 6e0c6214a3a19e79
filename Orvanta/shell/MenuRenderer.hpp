#pragma once

#include "Orvanta/app/MenuItem.hpp"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

namespace orvanta::shell {

// Draws a menu tree into a QMenu and hands chosen items back. Each submenu is redrawn
// from a fresh tree just before it opens, so check marks and lists are always current.
class MenuRenderer {
  public:
    using TreeProvider = std::function<app::MenuItem()>;
    using Chosen = std::function<void(const app::MenuItem&)>;
    using WillOpen = std::function<void(const std::string& menuName)>;

    // `rootName` is the submenu `root` shows: "status" for the whole menu, or a
    // submenu's name ("rate") to show that one alone.
    MenuRenderer(QMenu* root, TreeProvider tree, Chosen chosen, WillOpen willOpen,
                 std::string rootName = "status");

    // Redraws every submenu that exists from the current tree.
    void refresh();
    // The submenu drawn for `name` (the root's name included), if it exists.
    QMenu* submenu(const std::string& name) const;
    // The action of `menu` that stands for `action` with `value`.
    static QAction* actionFor(QMenu* menu, const std::string& action,
                              const app::MenuItem::Value& value);
    // Shows `menu` at `position` with the keyboard focus on the item that stands for
    // `action` and `value`, or on its first item; an item with a submenu stays closed.
    static void popupFocusing(QMenu* menu, const QPoint& position, const std::string& action = {},
                              const app::MenuItem::Value& value = {});

  private:
    void fillChildren(QMenu* menu, const std::vector<app::MenuItem>& children);
    void opening(QMenu* menu, const std::string& name);
    const app::MenuItem* rootItem(const app::MenuItem& tree) const;

    QPointer<QMenu> root_;
    std::string rootName_;
    TreeProvider tree_;
    Chosen chosen_;
    WillOpen willOpen_;
    std::map<std::string, QPointer<QMenu>> submenus_;
};

} // namespace orvanta::shell
