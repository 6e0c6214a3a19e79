#pragma once

#include "OrvantaKit/capture/ScreenCastChoiceStore.hpp"
#include "OrvantaKit/capture/WindowSystem.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta::portal {

class ScreenCastPortal;

// Windows of a Wayland session, shared through the desktop's screen-cast portal. The
// desktop never lists its windows: its own dialog picks one, and a restore token brings
// the same window back later without the dialog. So the listing holds at most two
// entries: the remembered window (when there is a token) and the desktop's dialog.
class PortalWindowSystem : public WindowSystem {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    // The numbers behind DesktopWindowChoice's target IDs.
    static constexpr std::uint32_t rememberedWindowID = 1;
    static constexpr std::uint32_t chooserWindowID = 2;
    static constexpr const char* chooserApplicationName = "Desktop dialog";
    static constexpr const char* chooserTitle = "Choose a window";

    explicit PortalWindowSystem(std::shared_ptr<SettingsStore> settings, LogFunction log = {});
    ~PortalWindowSystem() override;

    std::vector<WindowRecord> listWindows() override;
    // Opens the desktop's dialog for the chooser entry (or when the desktop cannot
    // restore the remembered window); blocks until it is answered.
    std::unique_ptr<WindowStream> startStream(std::uint32_t windowID,
                                              const StreamConfiguration& configuration,
                                              StreamHandlers handlers) override;
    std::optional<std::string> lastError() const override;

    // Called (on the starting thread) just before the desktop's dialog is asked for.
    void setOnChooserOpening(std::function<void()> callback);
    // Why this desktop cannot share a window through its portal; nothing when it can.
    std::optional<std::string> windowSharingProblem();

  private:
    ScreenCastPortal& portalLocked();
    [[noreturn]] void failLocked(const std::string& reason);

    ScreenCastChoiceStore choices_;
    LogFunction log_;
    mutable std::mutex mutex_; // guards the fields below
    std::unique_ptr<ScreenCastPortal> portal_;
    std::optional<std::string> lastError_;
    std::function<void()> onChooserOpening_;
};

} // namespace orvanta::portal
