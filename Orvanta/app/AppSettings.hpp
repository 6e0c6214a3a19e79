#pragma once

#include "Orvanta/app/FlagSetting.hpp"
#include "Orvanta/app/VerbositySetting.hpp"
#include "OrvantaKit/core/SpeechOutputting.hpp"
#include "OrvantaKit/watch/WatchCoordinator.hpp"

#include <array>

// The application's own settings: the one place their keys and defaults are written.
// Reading one stores its default when the key holds no valid value, so the settings file
// lists every setting with the value in use. The speech, capture, usage, describer and
// debug-log settings have their homes in the kit.
namespace orvanta::app::appsettings {

// Stub services instead of the real ones; decided once, when the services are built.
inline constexpr FlagSetting useStubs{.key = "orvanta.useStubs", .defaultValue = false};

inline constexpr VerbositySetting verbosityLevel{
    .key = "orvanta.verbosityLevel",
    .defaultValue = VerbosityLevel::standard,
    .apply = [](const SettingTargets& to, VerbosityLevel level) {
        to.coordinator.setAutomaticVerbosity(level);
    }};

// Read at each describe command.
inline constexpr FlagSetting playDescribeCommandSound{
    .key = "orvanta.playDescribeCommandSound",
    .defaultValue = true,
    .menu =
        FlagSetting::Toggle{"togglePlayDescribeCommandSound", "Play Sound on Describe Command"}};

inline constexpr FlagSetting autoDescribeOnChange{
    .key = "orvanta.autoDescribeOnChange",
    .defaultValue = false,
    .menu = FlagSetting::Toggle{"toggleAutoDescribe", "Auto-Describe on Slide Change"},
    .apply = [](const SettingTargets& to, bool on) { to.coordinator.setAutoDescribeOnChange(on); }};

inline constexpr FlagSetting describeChangesOnly{
    .key = "orvanta.describeChangesOnly",
    .defaultValue = true,
    .menu = FlagSetting::Toggle{"toggleDescribeChangesOnly", "Describe Only What Changed"},
    .apply = [](const SettingTargets& to, bool on) { to.coordinator.setDescribeChangesOnly(on); }};

inline constexpr FlagSetting focusSharedContent{
    .key = "orvanta.focusSharedContent",
    .defaultValue = true,
    .menu = FlagSetting::Toggle{"toggleFocusSharedContent", "Focus on Shared Content",
                                "Focusing on shared content.", "Describing the whole window."},
    .apply = [](const SettingTargets& to, bool on) {
        to.coordinator.setFocusSharedContentEnabled(on);
    }};

// Read at each transcript entry.
inline constexpr FlagSetting automaticallySaveTranscript{
    .key = "orvanta.automaticallySaveTranscript",
    .defaultValue = false,
    .menu =
        FlagSetting::Toggle{"toggleAutomaticallySaveTranscript", "Save Transcript Automatically"}};

inline constexpr FlagSetting meetingAwareSpeech{
    .key = "orvanta.meetingAwareSpeech",
    .defaultValue = false,
    .menu = FlagSetting::Toggle{"toggleMeetingAwareSpeech",
                                "Pause Auto-Descriptions While Meeting Speech Is Active"},
    .apply = [](const SettingTargets& to, bool on) {
        to.coordinator.setMeetingAwareSpeechEnabled(on);
    }};

// Text: the program whose sound meeting-aware speech hears when the watched window names
// no process ("zoom"); set by "Choose Meeting Audio Application...".
inline constexpr const char* meetingAudioProgramKey = "orvanta.meetingAudio.program";

inline constexpr FlagSetting panLeft{
    .key = "orvanta.panLeft",
    .defaultValue = true,
    .menu = FlagSetting::Toggle{"togglePanLeft", "Descriptions in Left Ear"},
    .apply = [](const SettingTargets& to, bool on) { to.speechOutput.setPanLeft(on); }};

inline constexpr FlagSetting useOCRGrounding{
    .key = "orvanta.useOCRGrounding",
    .defaultValue = true,
    .menu = FlagSetting::Toggle{"toggleUseOCRGrounding", "Use OCR Grounding"},
    .apply = [](const SettingTargets& to, bool on) { to.coordinator.setAutomaticUseOCR(on); }};

// Every on/off setting; those with a menu item in the menu's order.
inline constexpr std::array flags{
    &useStubs,           &playDescribeCommandSound,    &autoDescribeOnChange, &describeChangesOnly,
    &focusSharedContent, &automaticallySaveTranscript, &meetingAwareSpeech,   &panLeft,
    &useOCRGrounding,
};

} // namespace orvanta::app::appsettings
