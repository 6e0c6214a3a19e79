/*
 * Builds menu entries through named factories and finds one by action or submenu name in a tree of
 * them. Each factory sets only what its kind needs, and the rest keeps the struct's defaults, such
 * as enabled and not checkable.
 */
#include "Orvanta/app/MenuItem.hpp"

#include <utility>

namespace orvanta::app {

MenuItem MenuItem::command(std::string action, std::string title, Value value) {
    MenuItem item;
    item.action = std::move(action);
    item.title = std::move(title);
    item.value = std::move(value);
    return item;
}

MenuItem MenuItem::toggle(std::string action, std::string title, bool checked) {
    // Built on command, so a toggle carries no value.
    MenuItem item = command(std::move(action), std::move(title));
    item.checkable = true;
    item.checked = checked;
    return item;
}

MenuItem MenuItem::submenu(std::string name, std::string title, std::vector<MenuItem> children) {
    MenuItem item;
    item.kind = Kind::submenu;
    item.action = std::move(name);
    item.title = std::move(title);
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.kind = Kind::separator;
    return item;
}

MenuItem MenuItem::placeholder(std::string title) {
    MenuItem item;
    item.title = std::move(title);
    item.enabled = false;
    return item;
}

const MenuItem* MenuItem::find(const std::string& actionOrName) const {
    for (const auto& child : children) {
        // Separators are skipped because their empty action would match an empty name. Each child
        // is checked before its own children.
        if (child.kind != Kind::separator && child.action == actionOrName)
            return &child;
        if (const MenuItem* found = child.find(actionOrName))
            return found;
    }
    return nullptr;
}

MenuItem* MenuItem::find(const std::string& actionOrName) {
    // The const_cast holds because this overload is only reached through a non-const object.
    return const_cast<MenuItem*>(std::as_const(*this).find(actionOrName));
}

} // namespace orvanta::app
