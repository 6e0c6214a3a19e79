/*
 * Registers control commands that forward to the application controller. Each command holds the
 * controller only through a weak pointer, so one that arrives after the controller is gone either
 * does nothing or answers with an empty or failing result. The menu's plain actions are gathered
 * by walking the menu tree once, at registration, and each one is replayed through the
 * controller's perform.
 */
#include "Orvanta/app/StatusMenuCommands.hpp"

#include "Orvanta/app/ApplicationController.hpp"

namespace orvanta::app {
namespace {

// Every plain command of the menu tree, found by walking it.
void collectActions(const MenuItem& menu, std::vector<MenuItem>& actions) {
    // Recurses into submenus and keeps only action items that have a non-empty name and no
    // represented value, because a window, voice or rate item means nothing without its value; the
    // speech submenus' Done item is left out.
    for (const auto& item : menu.children) {
        if (item.kind == MenuItem::Kind::submenu)
            collectActions(item, actions);
        else if (item.kind == MenuItem::Kind::action && !item.action.empty() &&
                 std::holds_alternative<std::monostate>(item.value) &&
                 item.action != menu::doneAdjustingSpeechSettings)
            actions.push_back(item);
    }
}

} // namespace

void addStatusMenuCommands(ControlCommands& commands,
                           const std::shared_ptr<ApplicationController>& controller) {
    // Every closure captures only this weak pointer, so the registered commands never keep the
    // controller alive.
    std::weak_ptr<ApplicationController> weak = controller;
    auto withController = [weak](auto work) {
        return [weak, work] {
            if (auto c = weak.lock())
                work(*c);
        };
    };

    std::vector<MenuItem> actions;
    // The tree is read only here, so the command set reflects the menu as it is built at
    // registration.
    collectActions(controller->menu(), actions);
    for (const auto& item : actions)
        commands.addAction(ControlCommands::commandName(item.action),
                           withController([item](ApplicationController& c) { c.perform(item); }));

    commands.addAction("describe",
                       withController([](ApplicationController& c) { c.describeNow(); }));
    commands.addAction("stop", withController([](ApplicationController& c) { c.stopWatching(); }));
    commands.addAction(
        "show", withController([](ApplicationController& c) { c.shell()->showMainWindow(); }));
    commands.addAction("transcript", withController([](ApplicationController& c) {
                           c.shell()->showTranscript();
                       }));
    commands.addActionWithText("ask", [weak](const std::string& question) {
        if (auto c = weak.lock())
            c->askAboutCurrentFrame(question);
    });
    commands.add("choose-window", ControlCommands::Argument::required,
                 [weak](const std::string& text, ControlCommands::Reply reply) {
                     auto c = weak.lock();
                     if (!c) {
                         reply({false, "Orvanta is shutting down."});
                         return;
                     }
                     // When the desktop picks the window itself, its note comes back as a success;
                     // otherwise the text is matched against window titles, and no match answers
                     // with an error that quotes the text.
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
