#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvanta::app {

// The commands Orvanta takes from outside (`orvanta ctl NAME [ARGUMENT]`, the D-Bus
// interface): each has a name such as "choose-window", runs on the main thread and
// answers once, possibly later. Other parts of the program add their own.
class ControlCommands {
  public:
    struct Result {
        bool ok = true;
        std::string text; // printed by `orvanta ctl`; the reason when not ok
    };
    using Reply = std::function<void(const Result&)>;
    using Handler = std::function<void(const std::string& argument, Reply reply)>;

    enum class Argument { none, required };
    struct Command {
        std::string name;
        Argument argument = Argument::none;
        Handler handler;
    };

    void add(std::string name, Argument argument, Handler handler);
    // A command that answers at once with success.
    void addAction(std::string name, std::function<void()> action);
    // A command that answers at once with success, given its argument.
    void addActionWithText(std::string name, std::function<void(const std::string&)> action);

    const Command* find(const std::string& name) const;
    std::vector<Command> all() const;

    // Read-only texts such as "status"; read at each request.
    void addProperty(std::string name, std::function<std::string()> read);
    const std::map<std::string, std::function<std::string()>>& properties() const {
        return properties_;
    }

    // "choose-window" <-> "ChooseWindow": the D-Bus member names.
    static std::string memberName(const std::string& commandName);
    static std::string commandName(const std::string& memberName);

  private:
    std::map<std::string, Command> commands_;
    std::map<std::string, std::function<std::string()>> properties_;
};

} // namespace orvanta::app
