/*
 * Handles "orvanta describer set-key": it reads a key for the description server from standard
 * input and stores it under the configured endpoint URL. setKey first requires the endpoint URL
 * setting, then reads the key through readKey. It then tries the platform keyring, and when no
 * keyring connects or its store throws a runtime_error, it writes a key file instead and saves
 * that file's path back into the settings.
 */
#include "Orvanta/cli/Commands.hpp"

#include "OrvantaKit/core/Paths.hpp"
#include "OrvantaKit/core/SettingsStore.hpp"
#include "OrvantaKit/core/Text.hpp"
#include "OrvantaKit/describer/EndpointKeyFile.hpp"
#include "OrvantaKit/describer/ModelEngineSettings.hpp"

#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace orvanta::cli {
namespace {

const char* describerUsage =
    "Usage: orvanta describer set-key   (the key is read from standard input)\n";

// Reads one line; a terminal does not show what is typed.
std::string readKey() {
    // Echo is turned off only when standard input is a terminal whose attributes could be read;
    // piped input is read as it is, with no prompt.
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Key for the description server: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    // Restores the saved attributes so typing shows again; the newline stands in for the Enter
    // that was not echoed.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // Surrounding whitespace is dropped, so a line of only spaces counts as empty in setKey.
    return text::trimmed(line);
}

int setKey(const app::PlatformServices& platform) {
    auto settings = SettingsStore::standard();
    const auto url = settings->stringValue(ModelEngineSettings::endpointURLKey).value_or("");
    // The key is filed under this URL, so without it there is nothing to store it against; the
    // command returns 1 before prompting.
    if (url.empty()) {
        std::cerr << "orvanta: set " << ModelEngineSettings::endpointURLKey
                  << " first; the key is kept for that address\n";
        return 1;
    }
    const auto key = readKey();
    if (key.empty()) {
        std::cerr << "orvanta: no key was given on standard input; nothing was stored\n";
        return 1;
    }
    if (auto keyring = platform.connectKeyring()) {
        try {
            keyring->store(url, key);
            std::cout << "The key for " << url << " is stored in " << keyring->placeName() << ".\n";
            return 0;
        } catch (const std::runtime_error& failure) {
            std::cerr << "orvanta: " << failure.what() << "; using a key file instead\n";
        }
    }
    // The path comes from the settings, or, when unset or empty, defaults to orvanta/endpoint.key
    // under the configuration home.
    auto path = settings->stringValue(ModelEngineSettings::endpointKeyFileKey).value_or("");
    if (path.empty())
        path = (paths::configHome() / "orvanta" / "endpoint.key").string();
    EndpointKeyFile file(path);
    try {
        file.store(url, key);
    } catch (const std::runtime_error& failure) {
        std::cerr << "orvanta: " << failure.what() << "\n";
        return 1;
    }
    // The path is recorded only after the store succeeded, so later reads look where the key was
    // written.
    settings->setString(ModelEngineSettings::endpointKeyFileKey, path);
    std::cout << "The key for " << url << " is stored in " << file.placeName()
              << ", readable by you alone.\n";
    return 0;
}

} // namespace

int runDescriberCommand(const app::PlatformServices& platform, const Arguments& arguments) {
    // Any other argument list, whether empty or with extra words, prints the usage and returns 2.
    if (arguments.size() == 1 && arguments[0] == "set-key")
        return setKey(platform);
    std::cerr << describerUsage;
    return 2;
}

} // namespace orvanta::cli
