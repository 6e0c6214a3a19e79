#pragma once

#include "OrvantaKit/capture/DesktopWindowChoice.hpp"
#include "OrvantaKit/capture/WindowSelectionStore.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Where the desktop picks the window (a screen-cast portal), the window choice is the
// desktop's restore token plus what the desktop said about the window. The token is
// kept beside the saved window selection, and the two are always written together.
class ScreenCastChoiceStore {
  public:
    static constexpr const char* restoreTokenDefaultsKey = "orvanta.capture.window.restoreToken";
    // The window ID that stands for the remembered choice in the saved selection.
    static constexpr const char* rememberedWindowID = DesktopWindowChoice::rememberedTargetID;
    // What a window is called when the desktop does not say.
    static constexpr const char* unnamedApplication = "Shared window";
    static constexpr const char* unnamedWindowTitle = "the shared window";

    // What is remembered of the chosen window.
    struct Choice {
        std::string restoreToken;
        std::string applicationName;
        std::string windowTitle;
        bool operator==(const Choice&) const = default;
    };

    explicit ScreenCastChoiceStore(std::shared_ptr<SettingsStore> userDefaults)
        : userDefaults_(std::move(userDefaults)), selections_(userDefaults_) {}

    // The remembered choice, or nothing without a token.
    std::optional<Choice> load() const;
    // Saves a new token (every start hands out a new one) with the window's names; an
    // absent or empty name is saved as the unnamed one.
    void save(const std::string& restoreToken, const std::optional<std::string>& applicationName,
              const std::optional<std::string>& windowTitle);
    // After a chooser that ended without a window: a saved selection that does not name
    // the remembered choice (it named the chooser itself) becomes the remembered choice
    // again, or is removed when nothing is remembered, so no later start opens a dialog
    // the user did not ask for.
    void restoreAfterUnfinishedChoice();

  private:
    std::shared_ptr<SettingsStore> userDefaults_;
    WindowSelectionStore selections_;
};

} // namespace orvanta
