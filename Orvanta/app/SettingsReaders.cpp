/*
 * Reads each application setting from the store; when the key holds nothing usable, the default is
 * written back before it is returned, so every read leaves the key set. Each flag reader only
 * fixes its key and default.
 */
#include "Orvanta/app/SettingsReaders.hpp"

namespace orvanta::app {

bool readFlag(SettingsStore& settings, const std::string& key, bool defaultValue) {
    if (auto stored = settings.boolValue(key))
        return *stored;
    // Writing the default means the next read returns the stored flag instead of reaching this
    // branch.
    settings.setBool(key, defaultValue);
    return defaultValue;
}

VerbosityLevel selectedVerbosity(SettingsStore& settings) {
    // A missing key and text that verbosityLevelFromRaw does not recognise both fall through to
    // the reset below.
    if (auto stored = settings.stringValue(settingskeys::verbosityLevel))
        if (auto level = verbosityLevelFromRaw(*stored))
            return *level;
    // An unrecognised stored text is overwritten with the raw form of standard, not kept.
    settings.setString(settingskeys::verbosityLevel, rawValue(VerbosityLevel::standard));
    return VerbosityLevel::standard;
}

bool useStubs(SettingsStore& settings) {
    return readFlag(settings, settingskeys::useStubs, false);
}
bool useOCRGrounding(SettingsStore& settings) {
    return readFlag(settings, settingskeys::useOCRGrounding, true);
}
bool autoDescribeOnChange(SettingsStore& settings) {
    return readFlag(settings, settingskeys::autoDescribeOnChange, false);
}
bool describeChangesOnly(SettingsStore& settings) {
    return readFlag(settings, settingskeys::describeChangesOnly, true);
}

bool focusSharedContent(SettingsStore& settings) {
    return readFlag(settings, settingskeys::focusSharedContent, true);
}
bool meetingAwareSpeech(SettingsStore& settings) {
    return readFlag(settings, settingskeys::meetingAwareSpeech, false);
}
bool panLeft(SettingsStore& settings) {
    return readFlag(settings, settingskeys::panLeft, true);
}
bool automaticallySaveTranscript(SettingsStore& settings) {
    return readFlag(settings, settingskeys::automaticallySaveTranscript, false);
}
bool playDescribeCommandSound(SettingsStore& settings) {
    return readFlag(settings, settingskeys::playDescribeCommandSound, true);
}

} // namespace orvanta::app
