/*
 * Builds and runs the self-restart. currentProcess reads the running program's file and its
 * arguments from a /proc directory. launchScreenRecordingPermissionRelaunchCommand spawns that
 * command in a new session, then watches it briefly, so that an early non-zero exit is reported as
 * RelaunchError instead of being taken as a successful start.
 */
#include "Orvanta/permissions/ScreenRecordingPermissionRelaunchCommand.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

// The child is given this process's environment through this variable.
extern char** environ;

namespace orvanta::permissions {

std::optional<ScreenRecordingPermissionRelaunchCommand>
ScreenRecordingPermissionRelaunchCommand::currentProcess(const std::filesystem::path& procSelf) {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink(procSelf / "exe", error);
    if (error || executable.empty())
        return std::nullopt;
    // A program rebuilt while running shows as "<path> (deleted)"; the new file is the one
    // to start.
    const std::string deleted = " (deleted)";
    // Example: "/opt/orvanta/orvanta (deleted)" becomes "/opt/orvanta/orvanta". The size test
    // leaves unchanged a path that is nothing but the suffix.
    std::string path = executable.string();
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;

    ScreenRecordingPermissionRelaunchCommand command{path, {}};
    std::ifstream cmdline(procSelf / "cmdline", std::ios::binary);
    std::string argument;
    bool first = true;
    // cmdline is NUL-separated with the program name first, and that first entry is skipped. For
    // example, "orvanta\0--debug\0" gives the arguments {"--debug"}, and an unreadable file gives
    // none.
    while (std::getline(cmdline, argument, '\0')) {
        if (!first)
            command.arguments.push_back(argument);
        first = false;
    }
    return command;
}

void launchScreenRecordingPermissionRelaunchCommand(
    const ScreenRecordingPermissionRelaunchCommand& command, double graceSeconds) {
    std::vector<char*> argv;
    // These pointers point into `command`, so it must stay alive until posix_spawn returns. The
    // array ends with the null entry that exec requires.
    argv.push_back(const_cast<char*>(command.executablePath.c_str()));
    for (const std::string& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int result = posix_spawn(&pid, command.executablePath.c_str(), nullptr, &attributes,
                             argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        throw std::system_error(result, std::generic_category(),
                                "Cannot start " + command.executablePath);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Example: a child killed by signal 15 gives 143. The child is polled every 20 ms
            // until the grace deadline; a child still running after that is taken as started.
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code != 0)
                throw RelaunchError::openFailed(code);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace orvanta::permissions
