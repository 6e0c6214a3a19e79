#pragma once

#include "Orvanta/app/MenuItem.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"
#include "OrvantaKit/speech/AudioOutputDevice.hpp"
#include "OrvantaKit/speech/SpeechSettings.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::app {

// Names of the status menu's actions and submenus, shared by the menu hosts, the
// controller that runs them and the D-Bus interface.
namespace menu {
inline constexpr const char* chooseWindow = "chooseWindow";
inline constexpr const char* selectTarget = "selectTarget";
inline constexpr const char* openScreenRecordingSettings = "openScreenRecordingSettings";
inline constexpr const char* revealSystemDialog = "revealSystemDialog";
inline constexpr const char* stopWatching = "stopWatching";
inline constexpr const char* describeNow = "describeNow";
inline constexpr const char* askAboutCurrentFrame = "askAboutCurrentFrame";
inline constexpr const char* verbosity = "verbosity";
inline constexpr const char* selectVerbosity = "selectVerbosity";
inline constexpr const char* toggleUsageSharing = "toggleUsageSharing";
inline constexpr const char* downloadDescriptionModels = "downloadDescriptionModels";
inline constexpr const char* showUsageSummary = "showUsageSummary";
inline constexpr const char* copyDiagnosticsReport = "copyDiagnosticsReport";
inline constexpr const char* speech = "speech";
inline constexpr const char* voice = "voice";
inline constexpr const char* outputDevice = "outputDevice";
inline constexpr const char* rate = "rate";
inline constexpr const char* volume = "volume";
inline constexpr const char* selectSpeechVoice = "selectSpeechVoice";
inline constexpr const char* selectSpeechOutputDevice = "selectSpeechOutputDevice";
inline constexpr const char* selectSpeechRate = "selectSpeechRate";
inline constexpr const char* selectSpeechVolume = "selectSpeechVolume";
inline constexpr const char* doneAdjustingSpeechSettings = "doneAdjustingSpeechSettings";
inline constexpr const char* showTranscript = "showTranscript";
inline constexpr const char* help = "help";
inline constexpr const char* toggleDebugLog = "toggleDebugLog";
inline constexpr const char* quit = "quit";

// Stand for the system's choice in represented values and check marks.
inline constexpr const char* systemDefaultVoice = "__ORVANTA_SYSTEM_DEFAULT__";
inline constexpr const char* systemDefaultOutputDevice = "__ORVANTA_SYSTEM_DEFAULT_OUTPUT_DEVICE__";
} // namespace menu

// What the "Choose Window" submenu shows: a placeholder line or the listed windows.
struct WindowChoiceContent {
    std::optional<std::string> placeholder;
    std::vector<CaptureTarget> targets;
};

// Everything the status menu's titles, check marks and enabled states depend on, read
// fresh each time the menu is shown.
struct StatusMenuState {
    std::map<std::string, bool> toggles; // by action, see SettingToggles
    VerbosityLevel verbosity = VerbosityLevel::standard;
    bool usageSharing = false;
    bool debugLog = false;
    std::optional<std::string> currentTargetID;
    bool realSpeech = false; // the speech submenus work only on the real output
    // Where capture needs no permission (X11), the settings item has nothing to open.
    bool captureNeedsPermission = false;
    // A system prompt is on screen for "Reveal System Dialog" to bring forward.
    bool systemDialogVisible = false;
    WindowChoiceContent windows;
    std::vector<SpeechVoiceMenuOption> voices;
    SpeechSettings speechSettings;
    std::vector<AudioOutputDevice> outputDevices;
    SpeechOutputDeviceSelection outputDeviceSelection =
        SpeechOutputDeviceSelection::systemDefault();
    std::optional<std::string> currentOutputDeviceName;
    // The keys bound to the two commands; empty when a command has none.
    std::string describeShortcut = "Super+Alt+D";
    std::string askShortcut = "Super+Alt+Q";
};

// Builds the whole status menu tree from a state: every title, check mark and enabled
// rule in one place, so the main window, the tray and the pop-up show the same menu.
namespace StatusMenuModel {

MenuItem build(const StatusMenuState& state);

MenuItem chooseWindowMenu(const StatusMenuState& state);
MenuItem verbosityMenu(const StatusMenuState& state);
MenuItem speechMenu(const StatusMenuState& state);
MenuItem voiceMenu(const StatusMenuState& state);
MenuItem outputDeviceMenu(const StatusMenuState& state);
MenuItem rateMenu(const StatusMenuState& state);
MenuItem volumeMenu(const StatusMenuState& state);

// The check-mark key of the output-device menu: the saved UID when that device is
// present, otherwise the system default's.
std::string selectedOutputDeviceKey(const StatusMenuState& state);

} // namespace StatusMenuModel

} // namespace orvanta::app
