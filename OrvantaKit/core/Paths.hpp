#pragma once

#include <filesystem>

namespace orvanta::paths {

// XDG base directories with their standard fallbacks under the home folder.
std::filesystem::path homeDirectory();
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path stateHome();  // $XDG_STATE_HOME or ~/.local/state
// `xdg-user-dir DOCUMENTS` as configured in user-dirs.dirs, else ~/Documents.
std::filesystem::path documentsDirectory();

// Orvanta's own folders.
std::filesystem::path settingsFile();    // <config>/orvanta/settings.json
std::filesystem::path debugLogFile();    // <state>/orvanta/Orvanta.log
std::filesystem::path applicationData(); // <data>/orvanta

// Creates `directory` readable by its owner only (0700), with any missing parents made
// as usual. A folder that already exists keeps its mode: people may have chosen it.
void createPrivateDirectory(const std::filesystem::path& directory, std::error_code& error);

} // namespace orvanta::paths
