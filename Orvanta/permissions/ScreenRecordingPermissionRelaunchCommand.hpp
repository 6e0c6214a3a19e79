#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta::permissions {

// Why Orvanta could not restart itself; what() is the sentence the user is given.
class RelaunchError : public std::runtime_error {
  public:
    enum class Kind { openFailed, missingApplicationBundle };

    static RelaunchError openFailed(int status) {
        return RelaunchError(Kind::openFailed, status, "Automatic restart failed.");
    }
    static RelaunchError missingApplicationBundle() {
        return RelaunchError(Kind::missingApplicationBundle, 0,
                             "Orvanta cannot restart automatically outside its application "
                             "bundle.");
    }

    Kind kind() const { return kind_; }
    int status() const { return status_; }

  private:
    RelaunchError(Kind kind, int status, const char* text)
        : std::runtime_error(text), kind_(kind), status_(status) {}
    Kind kind_;
    int status_;
};

// Starts a new instance of the running program with the same arguments.
struct ScreenRecordingPermissionRelaunchCommand {
    std::string executablePath;
    std::vector<std::string> arguments;

    // The running program (`procSelf`/exe) and its arguments after the program name
    // (`procSelf`/cmdline); nothing when the program's file cannot be determined.
    static std::optional<ScreenRecordingPermissionRelaunchCommand>
    currentProcess(const std::filesystem::path& procSelf = "/proc/self");

    bool operator==(const ScreenRecordingPermissionRelaunchCommand&) const = default;
};

// Starts the command in a session of its own, so it outlives this process. Throws
// std::system_error when it cannot be started and RelaunchError::openFailed when it
// exits with a non-zero status within `graceSeconds`; a child still running then
// counts as started.
void launchScreenRecordingPermissionRelaunchCommand(
    const ScreenRecordingPermissionRelaunchCommand& command, double graceSeconds = 0.5);

} // namespace orvanta::permissions
