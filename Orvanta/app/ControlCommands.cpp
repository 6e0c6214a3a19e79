/*
 * Keeps the control commands and read-only properties in maps keyed by name, so adding under an
 * existing name replaces the earlier entry and all() lists commands in name order. The two action
 * helpers wrap a plain function into a handler that replies success before running it. The static
 * pair converts between dashed command names and capitalised D-Bus member names.
 */
#include "Orvanta/app/ControlCommands.hpp"

#include <cctype>

namespace orvanta::app {

void ControlCommands::add(std::string name, Argument argument, Handler handler) {
    // The name is copied into the command before it is moved in as the key, so both keep it.
    Command command{name, argument, std::move(handler)};
    commands_[std::move(name)] = std::move(command);
}

void ControlCommands::addAction(std::string name, std::function<void()> action) {
    add(std::move(name), Argument::none,
        [action = std::move(action)](const std::string&, Reply reply) {
            // Answered first: the action may run a modal dialog for as long as it likes.
            reply({});
            action();
        });
}

void ControlCommands::addActionWithText(std::string name,
                                        std::function<void(const std::string&)> action) {
    add(std::move(name), Argument::required,
        [action = std::move(action)](const std::string& argument, Reply reply) {
            reply({});
            action(argument);
        });
}

const ControlCommands::Command* ControlCommands::find(const std::string& name) const {
    auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

std::vector<ControlCommands::Command> ControlCommands::all() const {
    std::vector<Command> result;
    for (const auto& [name, command] : commands_)
        result.push_back(command);
    return result;
}

void ControlCommands::addProperty(std::string name, std::function<std::string()> read) {
    properties_[std::move(name)] = std::move(read);
}

std::string ControlCommands::memberName(const std::string& commandName) {
    std::string member;
    bool upper = true;
    for (char c : commandName) {
        if (c == '-') {
            upper = true;
            continue;
        }
        // The first character and each one after a dash is upper-cased: "choose-window" gives
        // "ChooseWindow"; doubled or trailing dashes simply vanish.
        member += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return member;
}

std::string ControlCommands::commandName(const std::string& memberName) {
    std::string name;
    for (char c : memberName) {
        // Each capital after the first starts a new dashed word: "ChooseWindow" gives
        // "choose-window".
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!name.empty())
                name += '-';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace orvanta::app
