#include "Orvanta/app/HotkeyControlCommands.hpp"

#include "Orvanta/app/StatusMenuController.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <iostream>

namespace orvanta::app {
namespace {

HotkeyCommands::Hooks hooksFor(std::weak_ptr<StatusMenuController> weak) {
    HotkeyCommands::Hooks hooks;
    hooks.autoDescribeChanged = [weak](bool) {
        if (auto c = weak.lock()) {
            c->applyStoredSettings();
            c->shell()->menuStateChanged();
        }
    };
    hooks.speechRate = [weak]() -> std::optional<float> {
        auto c = weak.lock();
        return c ? c->speechRate() : std::nullopt;
    };
    hooks.setSpeechRate = [weak](float rate) {
        if (auto c = weak.lock())
            c->setSpeechRate(rate);
    };
    hooks.log = [](const std::string& line) {
        std::cerr << "orvanta: " << line << "\n";
        OrvantaDebugLog::record(line);
    };
    return hooks;
}

} // namespace

std::shared_ptr<HotkeyCommands>
addHotkeyCommands(ControlCommands& commands,
                  const std::shared_ptr<StatusMenuController>& controller) {
    auto& composition = controller->composition();
    auto hotkeys = std::make_shared<HotkeyCommands>(
        composition.settings(), composition.speechOutput(),
        HotkeyTable::assignments(*composition.settings()), hooksFor(controller));
    composition.setAfterReadySentence([weak = std::weak_ptr(hotkeys)] {
        if (auto h = weak.lock())
            h->announceTakenKeys();
    });

    commands.addAction("toggle-auto", [hotkeys] { hotkeys->toggleAutoDescribe(); });
    commands.addAction("faster", [hotkeys] { hotkeys->stepSpeechRate(RateStep::increasing); });
    commands.addAction("slower", [hotkeys] { hotkeys->stepSpeechRate(RateStep::decreasing); });
    commands.addAction("shortcuts", [hotkeys] { hotkeys->speakShortcuts(); });
    commands.addAction("silence",
                       [speech = composition.speechOutput()] { speech->stopSpeaking(); });
    return hotkeys;
}

std::string controlCommandFor(HotkeyAction action) {
    switch (action) {
    case HotkeyAction::describe:
        return "describe";
    case HotkeyAction::question:
        return "ask-about-current-frame"; // the menu's item: the question dialog
    case HotkeyAction::silence:
        return "silence";
    case HotkeyAction::transcript:
        return "transcript";
    case HotkeyAction::toggleAutoDescribe:
        return "toggle-auto";
    case HotkeyAction::faster:
        return "faster";
    case HotkeyAction::slower:
        return "slower";
    case HotkeyAction::menu:
        return "menu";
    case HotkeyAction::shortcuts:
        return "shortcuts";
    }
    return {};
}

void runHotkey(const ControlCommands& commands, HotkeyAction action) {
    if (const auto* command = commands.find(controlCommandFor(action)))
        command->handler({}, [](const ControlCommands::Result&) {});
}

} // namespace orvanta::app
