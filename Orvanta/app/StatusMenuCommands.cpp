#include "Orvanta/app/StatusMenuCommands.hpp"

#include "Orvanta/app/ApplicationController.hpp"

namespace orvanta::app {
namespace {

// Every plain command of the menu tree, found by walking it.
void collectActions(const MenuItem& menu, std::vector<MenuItem>& actions) {
    for (const auto& item : menu.children) {
        if (item.kind == MenuItem::Kind::submenu)
            collectActions(item, actions);
        else if (item.kind == MenuItem::Kind::action && !item.action.empty() &&
                 std::holds_alternative<std::monostate>(item.value) &&
                 item.action != menu::doneAdjustingSpeechSettings)
            actions.push_back(item);
    }
}

constexpr const char* shuttingDown = "Orvanta is shutting down.";

bool isGuarded(const std::string& action) {
    return action == menu::describeNow || action == menu::askAboutCurrentFrame;
}

// Runs a command that may be refused: the refusal is said by the command and is the
// reply's reason, so `orvanta ctl` fails with it; otherwise the reply comes first, since
// the command may run a modal dialog for as long as it likes.
ControlCommands::Handler
refusable(std::weak_ptr<ApplicationController> weak,
          std::function<std::optional<std::string>(ApplicationController&)> refusal,
          std::function<void(ApplicationController&)> run) {
    return [weak, refusal, run](const std::string&, ControlCommands::Reply reply) {
        auto c = weak.lock();
        if (!c) {
            reply({false, shuttingDown});
            return;
        }
        if (auto refused = refusal(*c)) {
            run(*c);
            reply({false, *refused});
            return;
        }
        reply({});
        run(*c);
    };
}

// A menu command by name: refused while its item is disabled, as the menu would.
ControlCommands::Handler menuCommand(std::weak_ptr<ApplicationController> weak, MenuItem item) {
    auto refusal = [item](ApplicationController& c) -> std::optional<std::string> {
        const MenuItem tree = c.menu();
        if (const MenuItem* current = tree.find(item.action); current && !current->enabled)
            return current->title + " is not available now.";
        if (isGuarded(item.action))
            return c.commandRefusal();
        return std::nullopt;
    };
    return refusable(weak, refusal, [item, refusal](ApplicationController& c) {
        if (!isGuarded(item.action))
            if (auto refused = refusal(c)) {
                c.composition().speechOutput()->speak(*refused, SpeechQueueing::interrupt);
                return;
            }
        c.perform(item); // a guarded command says its own refusal
    });
}

} // namespace

void addStatusMenuCommands(ControlCommands& commands,
                           const std::shared_ptr<ApplicationController>& controller) {
    std::weak_ptr<ApplicationController> weak = controller;
    auto withController = [weak](auto work) {
        return [weak, work] {
            if (auto c = weak.lock())
                work(*c);
        };
    };

    std::vector<MenuItem> actions;
    collectActions(controller->menu(), actions);
    for (const auto& item : actions)
        commands.add(ControlCommands::commandName(item.action), ControlCommands::Argument::none,
                     menuCommand(weak, item));

    commands.add("describe", ControlCommands::Argument::none,
                 refusable(
                     weak, [](ApplicationController& c) { return c.commandRefusal(); },
                     [](ApplicationController& c) { c.describeNow(); }));
    commands.add(
        "stop", ControlCommands::Argument::none,
        [weak](const std::string&, ControlCommands::Reply reply) {
            auto c = weak.lock();
            auto refused = c ? c->stopWatching() : std::optional<std::string>(shuttingDown);
            reply(refused ? ControlCommands::Result{false, *refused} : ControlCommands::Result{});
        });
    commands.addAction(
        "show", withController([](ApplicationController& c) { c.shell()->showMainWindow(); }));
    commands.addAction("transcript", withController([](ApplicationController& c) {
                           c.shell()->showTranscript();
                       }));
    commands.add(
        "ask", ControlCommands::Argument::required,
        [weak](const std::string& question, ControlCommands::Reply reply) {
            auto c = weak.lock();
            if (!c) {
                reply({false, shuttingDown});
                return;
            }
            auto refused = c->commandRefusal();
            c->askAboutCurrentFrame(question); // says a refusal itself
            reply(refused ? ControlCommands::Result{false, *refused} : ControlCommands::Result{});
        });
    commands.add("choose-window", ControlCommands::Argument::required,
                 [weak](const std::string& text, ControlCommands::Reply reply) {
                     auto c = weak.lock();
                     if (!c) {
                         reply({false, shuttingDown});
                         return;
                     }
                     if (c->composition().components().desktopChoosesWindow()) {
                         c->chooseWindowThroughDesktop(text, [reply](const std::string& note) {
                             reply({.ok = true, .text = note});
                         });
                         return;
                     }
                     c->chooseWindowTitled(text, [reply, text](bool found) {
                         reply(found
                                   ? ControlCommands::Result{}
                                   : ControlCommands::Result{
                                         .ok = false, .text = "No window matches '" + text + "'."});
                     });
                 });

    commands.addProperty("status", [weak] {
        auto c = weak.lock();
        return c ? c->statusPresentation().accessibilityLabel : std::string();
    });
    commands.addProperty("transcript-text", [weak] {
        auto c = weak.lock();
        return c ? c->composition().transcript().text() : std::string();
    });
}

} // namespace orvanta::app
