#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvanta::app {

// One entry of a menu as the menu hosts show it. The hosts draw what they are given and
// hand the chosen item's `action` and `value` back; they decide nothing themselves.
struct MenuItem {
    enum class Kind { action, submenu, separator };
    // What the action is about: a window ID, a voice, a rate...; empty for plain commands.
    using Value = std::variant<std::monostate, std::string, double>;

    Kind kind = Kind::action;
    std::string action; // the command run when chosen; for a submenu, its name
    std::string title;
    Value value;
    std::string shortcut;       // shown beside the title, e.g. "Super+Alt+D"
    std::string accessibleName; // empty: the title
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> children;

    static MenuItem command(std::string action, std::string title, Value value = {});
    static MenuItem toggle(std::string action, std::string title, bool checked);
    static MenuItem submenu(std::string name, std::string title, std::vector<MenuItem> children);
    static MenuItem separator();
    // A disabled line that only informs ("Loading windows...").
    static MenuItem placeholder(std::string title);

    const std::string* textValue() const { return std::get_if<std::string>(&value); }
    const double* numberValue() const { return std::get_if<double>(&value); }

    // Depth-first search by action (or submenu name); nullptr when absent.
    const MenuItem* find(const std::string& actionOrName) const;
    MenuItem* find(const std::string& actionOrName);
};

} // namespace orvanta::app
