/*
 * Builds the status menu as a plain tree of MenuItem values from one StatusMenuState snapshot.
 * build fixes the top-level order and hands each submenu to its own builder. Every choice item is
 * checkable and is checked by comparing its represented value with the state's current value. The
 * voice, output-device, rate and volume submenus each end with a separator and a Done command.
 */
#include "Orvanta/app/StatusMenuModel.hpp"

#include "Orvanta/app/SettingToggles.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orvanta::app {
namespace {

MenuItem doneItem() {
    return MenuItem::command(menu::doneAdjustingSpeechSettings, "Done");
}

void addDoneItem(MenuItem& submenu) {
    submenu.children.push_back(MenuItem::separator());
    submenu.children.push_back(doneItem());
}

// The state's saved value wins; a toggle absent from the map shows its default from the toggle
// table, so an empty map gives every toggle its default mark.
bool toggleChecked(const StatusMenuState& state, const std::string& action) {
    auto found = state.toggles.find(action);
    return found != state.toggles.end() ? found->second : toggles::named(action).defaultValue;
}

MenuItem toggleItem(const StatusMenuState& state, const std::string& action) {
    return MenuItem::toggle(action, toggles::named(action).menu->title,
                            toggleChecked(state, action));
}

// Only the first byte is upper-cased, passed through unsigned char as toupper requires: "abc"
// gives "Abc".
std::string capitalised(std::string text) {
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Uses the same 0.001 tolerance as the speech choice lookup, so the check mark and the option
// recovered from a chosen item agree on which entry a number means.
bool sameNumber(double a, double b) {
    return std::fabs(a - b) < 0.001;
}

} // namespace

MenuItem StatusMenuModel::build(const StatusMenuState& state) {
    MenuItem root = MenuItem::submenu("status", "Orvanta", {});
    auto& items = root.children;
    // chooseWindowMenu titles the submenu "Choose Window"; at the top level it is retitled with an
    // ellipsis.
    items.push_back(chooseWindowMenu(state));
    items.back().title = "Choose Window...";

    MenuItem settings =
        MenuItem::command(menu::openScreenRecordingSettings, "Open Screen Recording Settings");
    // These items stay in the menu but are disabled while there is nothing for them to act on.
    settings.enabled = state.captureNeedsPermission;
    items.push_back(settings);
    MenuItem reveal = MenuItem::command(menu::revealSystemDialog, "Reveal System Dialog");
    reveal.enabled = state.systemDialogVisible;
    items.push_back(reveal);

    MenuItem stop = MenuItem::command(menu::stopWatching, "Stop Watching");
    stop.enabled = state.currentTargetID.has_value();
    items.push_back(stop);

    MenuItem describe = MenuItem::command(menu::describeNow, "Describe Now");
    describe.shortcut = state.describeShortcut;
    items.push_back(describe);
    MenuItem ask = MenuItem::command(menu::askAboutCurrentFrame, "Ask About Current Frame…");
    ask.shortcut = state.askShortcut;
    items.push_back(ask);

    // These six toggles come first, in this order; pan-left and OCR grounding follow the verbosity
    // submenu.
    for (const char* action : {toggles::playDescribeCommandSound, toggles::autoDescribe,
                               toggles::describeChangesOnly, toggles::focusSharedContent,
                               toggles::automaticallySaveTranscript, toggles::meetingAwareSpeech})
        items.push_back(toggleItem(state, action));
    items.push_back(verbosityMenu(state));
    items.push_back(toggleItem(state, toggles::panLeft));
    items.push_back(toggleItem(state, toggles::useOCRGrounding));
    // The check marks for usage sharing and the debug log come from their own state fields, not
    // from the toggles map.
    items.push_back(MenuItem::toggle(menu::toggleUsageSharing, "Share Anonymous Usage Statistics",
                                     state.usageSharing));
    items.push_back(
        MenuItem::command(menu::downloadDescriptionModels, "Download Description Models"));
    MenuItem summary = MenuItem::command(menu::showUsageSummary, "Usage Summary");
    summary.accessibleName = "Usage Summary";
    items.push_back(summary);
    MenuItem report = MenuItem::command(menu::copyDiagnosticsReport, "Copy Diagnostics Report");
    report.accessibleName = "Copy Diagnostics Report";
    items.push_back(report);
    items.push_back(speechMenu(state));
    items.push_back(MenuItem::command(menu::showTranscript, "Show Transcript"));
    items.push_back(MenuItem::submenu(
        menu::help, "Help",
        {MenuItem::toggle(menu::toggleDebugLog, "Enable Debug Log", state.debugLog)}));
    items.push_back(MenuItem::separator());
    MenuItem quit = MenuItem::command(menu::quit, "Quit");
    quit.shortcut = "Ctrl+Q";
    items.push_back(quit);
    return root;
}

MenuItem StatusMenuModel::chooseWindowMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::chooseWindow, "Choose Window", {});
    // A placeholder in the state takes precedence over any listed targets; with neither, a fixed
    // "No windows available" line is shown, so this submenu is never empty.
    if (state.windows.placeholder) {
        submenu.children.push_back(MenuItem::placeholder(*state.windows.placeholder));
        return submenu;
    }
    if (state.windows.targets.empty()) {
        submenu.children.push_back(MenuItem::placeholder("No windows available"));
        return submenu;
    }
    for (const auto& target : state.windows.targets) {
        // Each window item carries its target ID as its value; the one equal to currentTargetID is
        // checked, and none is checked when no target is chosen.
        MenuItem item = MenuItem::command(menu::selectTarget, target.menuTitle(), target.id);
        item.checkable = true;
        item.checked = state.currentTargetID == target.id;
        submenu.children.push_back(item);
    }
    return submenu;
}

MenuItem StatusMenuModel::verbosityMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::verbosity, "Verbosity", {});
    // Adds one item per level, in allVerbosityLevels order; the raw value is both the item's value
    // and, capitalised, its title.
    for (VerbosityLevel level : allVerbosityLevels) {
        MenuItem item =
            MenuItem::command(menu::selectVerbosity, capitalised(rawValue(level)), rawValue(level));
        item.checkable = true;
        item.checked = level == state.verbosity;
        submenu.children.push_back(item);
    }
    return submenu;
}

MenuItem StatusMenuModel::speechMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(
        menu::speech, "Speech",
        {voiceMenu(state), outputDeviceMenu(state), rateMenu(state), volumeMenu(state)});
    // Without real speech the whole Speech submenu is disabled, and so are its voice and
    // output-device submenus. The rate and volume submenus stay enabled, but their items are
    // disabled. Indexes 0 and 1 depend on the order of the list above.
    submenu.enabled = state.realSpeech;
    submenu.children[0].enabled = state.realSpeech;
    submenu.children[1].enabled = state.realSpeech;
    return submenu;
}

MenuItem StatusMenuModel::voiceMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::voice, "Voice", {});
    // A voice option without an identifier and an unset saved voice both map to the system-default
    // key, so the system option is checked when no voice is saved.
    const std::string selected =
        state.speechSettings.voiceIdentifier.value_or(menu::systemDefaultVoice);
    for (const auto& option : state.voices) {
        const std::string key = option.identifier.value_or(menu::systemDefaultVoice);
        MenuItem item = MenuItem::command(menu::selectSpeechVoice, option.title, key);
        item.checkable = true;
        item.checked = key == selected;
        item.enabled = state.realSpeech;
        submenu.children.push_back(item);
    }
    addDoneItem(submenu);
    return submenu;
}

std::string StatusMenuModel::selectedOutputDeviceKey(const StatusMenuState& state) {
    // A saved UID counts only if a device with that UID is in the current list; a saved device
    // that is absent falls back to the system-default key.
    const auto& uid = state.outputDeviceSelection.deviceUID();
    if (uid && std::any_of(state.outputDevices.begin(), state.outputDevices.end(),
                           [&](const AudioOutputDevice& device) { return device.uid == *uid; }))
        return *uid;
    return menu::systemDefaultOutputDevice;
}

MenuItem StatusMenuModel::outputDeviceMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::outputDevice, "Output Device", {});
    const std::string selected = selectedOutputDeviceKey(state);
    const auto& uid = state.outputDeviceSelection.deviceUID();
    // The saved device is missing: a placeholder names the device used instead, falling back to
    // "System Default" when the current name is unknown, and it carries the missing UID as its
    // value.
    if (uid && selected != *uid) {
        MenuItem unavailable =
            MenuItem::placeholder("Selected device unavailable — using " +
                                  state.currentOutputDeviceName.value_or("System Default"));
        unavailable.value = *uid;
        submenu.children.push_back(unavailable);
        submenu.children.push_back(MenuItem::separator());
    }
    // The system default comes first, then the devices in list order; the item checked is the one
    // whose key equals the listed UID or the default key chosen above.
    auto deviceItem = [&](const std::string& key, const std::string& title) {
        MenuItem item = MenuItem::command(menu::selectSpeechOutputDevice, title, key);
        item.checkable = true;
        item.checked = key == selected;
        item.enabled = state.realSpeech;
        submenu.children.push_back(item);
    };
    deviceItem(menu::systemDefaultOutputDevice, "System Default");
    for (const auto& device : state.outputDevices)
        deviceItem(device.uid, device.name);
    addDoneItem(submenu);
    return submenu;
}

MenuItem StatusMenuModel::rateMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::rate, "Rate", {});
    for (const auto& option : SpeechSettings::rateOptions()) {
        // The multiplier is stored as a double so that rateOption can recover the option from the
        // item's number.
        MenuItem item = MenuItem::command(menu::selectSpeechRate, option.title,
                                          static_cast<double>(option.multiplier));
        item.checkable = true;
        item.checked = sameNumber(option.multiplier, state.speechSettings.rateMultiplier);
        item.enabled = state.realSpeech;
        submenu.children.push_back(item);
    }
    addDoneItem(submenu);
    return submenu;
}

MenuItem StatusMenuModel::volumeMenu(const StatusMenuState& state) {
    MenuItem submenu = MenuItem::submenu(menu::volume, "Volume", {});
    for (const auto& option : SpeechSettings::volumeOptions()) {
        MenuItem item = MenuItem::command(menu::selectSpeechVolume, option.title,
                                          static_cast<double>(option.value));
        item.checkable = true;
        item.checked = sameNumber(option.value, state.speechSettings.volume);
        item.enabled = state.realSpeech;
        submenu.children.push_back(item);
    }
    addDoneItem(submenu);
    return submenu;
}

} // namespace orvanta::app
