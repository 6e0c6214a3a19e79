#pragma once

#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/VerbosityLevel.hpp"

#include <string>

namespace orvanta::app {

// The application's own settings, each read through a reader that stores the default
// under the key when the key holds nothing (or, for the verbosity, an unknown text).
namespace settingskeys {
inline constexpr const char* useStubs = "orvanta.useStubs";
inline constexpr const char* verbosityLevel = "orvanta.verbosityLevel";
inline constexpr const char* useOCRGrounding = "orvanta.useOCRGrounding";
inline constexpr const char* autoDescribeOnChange = "orvanta.autoDescribeOnChange";
inline constexpr const char* describeChangesOnly = "orvanta.describeChangesOnly";
inline constexpr const char* focusSharedContent = "orvanta.focusSharedContent";
inline constexpr const char* meetingAwareSpeech = "orvanta.meetingAwareSpeech";
inline constexpr const char* panLeft = "orvanta.panLeft";
inline constexpr const char* automaticallySaveTranscript = "orvanta.automaticallySaveTranscript";
inline constexpr const char* playDescribeCommandSound = "orvanta.playDescribeCommandSound";
} // namespace settingskeys

// A flag setting: the stored flag, after storing `defaultValue` when the key holds no
// flag.
bool readFlag(SettingsStore& settings, const std::string& key, bool defaultValue);

bool useStubs(SettingsStore& settings);                    // default false
VerbosityLevel selectedVerbosity(SettingsStore& settings); // default standard
bool useOCRGrounding(SettingsStore& settings);             // default true
bool autoDescribeOnChange(SettingsStore& settings);        // default false
bool describeChangesOnly(SettingsStore& settings);         // default true
bool focusSharedContent(SettingsStore& settings);          // default true
bool meetingAwareSpeech(SettingsStore& settings);          // default false
bool panLeft(SettingsStore& settings);                     // default true
bool automaticallySaveTranscript(SettingsStore& settings); // default false
bool playDescribeCommandSound(SettingsStore& settings);    // default true

} // namespace orvanta::app
