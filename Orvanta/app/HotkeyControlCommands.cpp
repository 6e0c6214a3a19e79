/*
 * Wires a HotkeyCommands object into the controller's composition and the control commands, and
 * maps each hot key action to the control command it runs. The ready-sentence callbacks and the
 * keys-in-use callback hold the object only weakly, while the added command closures hold it
 * shared, so the commands keep it alive. The hooks likewise hold the controller weakly and do
 * nothing once it is gone.
 */
#include "Orvanta/app/HotkeyControlCommands.hpp"

#include "Orvanta/app/ApplicationController.hpp"
#include "OrvantaKit/core/DebugLog.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <iostream>

namespace orvanta::app {
namespace {

HotkeyCommands::Hooks hooksFor(std::weak_ptr<ApplicationController> weak) {
    HotkeyCommands::Hooks hooks;
    hooks.autoDescribeChanged = [weak](bool) {
        if (auto c = weak.lock()) {
            // The new value is already stored, so the bool is ignored; the stored settings are
            // applied again before the menu is refreshed.
            c->applyStoredSettings();
            c->shell()->menuStateChanged();
        }
    };
    hooks.speechRate = [weak]() -> std::optional<float> {
        auto c = weak.lock();
        // A gone controller reads as stub mode: no rate, so stepping does nothing.
        return c ? c->speechRate() : std::nullopt;
    };
    hooks.setSpeechRate = [weak](float rate) {
        if (auto c = weak.lock())
            c->setSpeechRate(rate);
    };
    hooks.log = [](const std::string& line) {
        // Each line goes both to standard error and to the debug log.
        std::cerr << "orvanta: " << line << "\n";
        OrvantaDebugLog::record(line);
    };
    return hooks;
}

} // namespace

std::shared_ptr<HotkeyCommands>
addHotkeyCommands(ControlCommands& commands,
                  const std::shared_ptr<ApplicationController>& controller) {
    auto& composition = controller->composition();
    auto hotkeys = std::make_shared<HotkeyCommands>(
        composition.settings(), composition.speechOutput(),
        hotkeys::HotkeyTable::assignments(*composition.settings()), hooksFor(controller));
    composition.setAfterReadySentence([weak = std::weak_ptr(hotkeys)] {
        if (auto h = weak.lock())
            h->announceTakenKeys();
    });
    composition.setReadySentence([weak = std::weak_ptr(hotkeys)] {
        auto h = weak.lock();
        // Once the object is gone the composition's fixed ready sentence is used instead.
        return h ? hotkeys::HotkeyTable::readySentence(h->workingKeys())
                 : std::string(RuntimeComposition::readySentence);
    });
    controller->setKeysInUse([weak = std::weak_ptr(hotkeys)] {
        auto h = weak.lock();
        return h ? h->workingKeys() : std::vector<hotkeys::HotkeyAssignment>{};
    });

    commands.addAction("toggle-auto", [hotkeys] { hotkeys->toggleAutoDescribe(); });
    commands.addAction("faster",
                       [hotkeys] { hotkeys->stepSpeechRate(hotkeys::RateStep::increasing); });
    commands.addAction("slower",
                       [hotkeys] { hotkeys->stepSpeechRate(hotkeys::RateStep::decreasing); });
    commands.addAction("shortcuts", [hotkeys] { hotkeys->speakShortcuts(); });
    // Silence bypasses HotkeyCommands and stops the speech output directly.
    commands.addAction("silence",
                       [speech = composition.speechOutput()] { speech->stopSpeaking(); });
    return hotkeys;
}

std::string controlCommandFor(hotkeys::HotkeyAction action) {
    switch (action) {
    case hotkeys::HotkeyAction::describe:
        return "describe";
    case hotkeys::HotkeyAction::question:
        return "ask-about-current-frame"; // the menu's item: the question dialog
    case hotkeys::HotkeyAction::silence:
        return "silence";
    case hotkeys::HotkeyAction::transcript:
        return "transcript";
    case hotkeys::HotkeyAction::toggleAutoDescribe:
        return "toggle-auto";
    case hotkeys::HotkeyAction::faster:
        return "faster";
    case hotkeys::HotkeyAction::slower:
        return "slower";
    case hotkeys::HotkeyAction::menu:
        return "menu";
    case hotkeys::HotkeyAction::shortcuts:
        return "shortcuts";
    }
    // Reached only for a value outside the listed actions; its empty name finds no command.
    return {};
}

void runHotkey(const ControlCommands& commands, hotkeys::HotkeyAction action) {
    if (const auto* command = commands.find(controlCommandFor(action)))
        command->handler({}, [](const ControlCommands::Result&) {});
}

} // namespace orvanta::app
