#pragma once

#include "OrvantaKit/capture/WindowSelection.hpp"
#include "OrvantaKit/core/CaptureTarget.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// Keeps the chosen window in the settings store and finds it again in a later
// listing, even under a new window ID or a slightly changed title.
class WindowSelectionStore {
  public:
    static constexpr const char* applicationNameDefaultsKey =
        "orvanta.capture.window.applicationName";
    static constexpr const char* windowTitleDefaultsKey = "orvanta.capture.window.title";
    static constexpr const char* windowIDDefaultsKey = "orvanta.capture.window.id";

    explicit WindowSelectionStore(std::shared_ptr<SettingsStore> userDefaults)
        : userDefaults_(std::move(userDefaults)) {}

    void save(const WindowSelection& selection);
    std::optional<WindowSelection> load() const;

    static std::optional<CaptureTarget> bestMatch(const WindowSelection& selection,
                                                  const std::vector<CaptureTarget>& targets);

    // Case and diacritics folded, white-space runs collapsed to single spaces.
    static std::string normalized(const std::string& text);
    // Common-prefix length × 100 + number of shared distinct characters, both normalised.
    static int titleSimilarity(const std::string& a, const std::string& b);

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
};

} // namespace orvanta
