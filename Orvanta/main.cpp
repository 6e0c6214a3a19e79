/*
 * Entry point: it shrinks the malloc arena count, runs the self-test or picks a command by its
 * first argument, and passes the remaining arguments and the session's platform services to it.
 * With no arguments it starts the full application. Unknown commands print the usage text and exit
 * with 2.
 */
#include "Orvanta/cli/Commands.hpp"
#include "Orvanta/cli/SelfTest.hpp"
#include "Orvanta/platform/Platform.hpp"
#include "Orvanta/shell/ControlClient.hpp"
#include "Orvanta/shell/ShellApplication.hpp"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// Printed as is for --help and after an unknown command.
const char* usageText = R"(Usage: orvanta [COMMAND] [ARGUMENTS]

Orvanta describes a shared meeting window in speech. Without a command it starts the
application: the "Orvanta" window and tray menu, the hot keys and `orvanta ctl`.

Commands:
  ctl COMMAND [ARGUMENT]          control the running application: describe, ask TEXT,
                                  choose-window TEXT, stop, show, transcript, status,
                                  transcript-text, menu, silence, toggle-auto, faster,
                                  slower, shortcuts, or any menu command by name
  --selftest                      run the watch pipeline on stub services
  describe IMAGE.png [--verbosity brief|standard|detailed] [--no-ocr] [--question TEXT]
                                  describe a picture (or answer a question about it)
  describer set-key               store the description server's API key (read from standard input)
  models status|download [--speak]
                                  check or download the description models
  speak [--device SINK] [--volume PERCENT] [--rate MULTIPLIER] [--voice ID] [--center] TEXT...
                                  speak a text through Orvanta's speech output
  voices                          list the voices
  devices                         list the audio output devices
  windows                         list the windows that can be watched
  capture --window ID [--out FILE.png]
                                  capture one frame of a window
  usage summary|report|upload     the usage summary, diagnostics report, or one upload
  watch (--window ID | --title TEXT) [--auto-describe] [--seconds N]
        [--verbosity brief|standard|detailed] [--no-ocr]
                                  watch a window: describe it, speak, print the transcript
  demo [--seconds N]              watch built-in slides (starts a private X server when
                                  there is no display)
  --help                          show this text
)";

// glibc gives each thread that allocates its own heap, up to eight per core, and keeps
// what was freed in each: tens of megabytes while watching, where the capture, tick,
// describe and speech threads each hold a heap of their own. Two heaps are plenty for
// threads that mostly wait.
void keepTheHeapSmall() {
    // M_ARENA_MAX caps the number of malloc arenas for the whole process; it only helps if it is
    // set before other threads start allocating.
    mallopt(M_ARENA_MAX, 2);
}

} // namespace

int main(int argc, char** argv) {
    keepTheHeapSmall();
    // Drops the program name; argv itself is still passed whole to runApplication.
    std::vector<std::string> arguments(argv + 1, argv + argc);

    // The self-test comes before anything else is set up: no display, no audio.
    if (std::find(arguments.begin(), arguments.end(), "--selftest") != arguments.end())
        return orvanta::cli::runSelfTest();

    // Built only after the self-test check, so the self-test never touches the session's platform.
    const orvanta::app::PlatformServices platform = orvanta::platform::forThisSession();
    // The commands that read slides give text recognition one thread.
    const std::string first = arguments.empty() ? std::string() : arguments[0];
    // An empty first argument means the application itself is about to start.
    if (first.empty() || first == "describe" || first == "watch" || first == "demo")
        platform.limitTextRecognitionThreads();

    using Command =
        std::function<int(const orvanta::app::PlatformServices&, const orvanta::cli::Arguments&)>;
    // Every command receives the arguments that follow its name; "--help" is handled separately
    // and "--selftest" has already returned.
    const std::map<std::string, Command> commands = {
        {"describe", orvanta::cli::runDescribeCommand},
        {"describer", orvanta::cli::runDescriberCommand},
        {"models", orvanta::cli::runModelsCommand},
        {"speak", orvanta::cli::runSpeakCommand},
        {"voices", orvanta::cli::runVoicesCommand},
        {"devices", orvanta::cli::runDevicesCommand},
        {"windows", orvanta::cli::runWindowsCommand},
        {"capture", orvanta::cli::runCaptureCommand},
        {"usage", orvanta::cli::runUsageCommand},
        {"watch", orvanta::cli::runWatchCommand},
        {"demo", orvanta::cli::runDemoCommand},
        {"ctl",
         [](const orvanta::app::PlatformServices&, const orvanta::cli::Arguments& arguments) {
             // The control client does not use the platform services.
             return orvanta::shell::runControlCommand(arguments);
         }},
    };

    // The application receives the original argc and argv, not the parsed list.
    if (arguments.empty())
        return orvanta::shell::runApplication(argc, argv, platform);
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        std::cout << usageText;
        return 0;
    }
    auto command = commands.find(arguments[0]);
    if (command == commands.end()) {
        // Exit status 2 for a usage error, 1 for running out of memory.
        std::cerr << "orvanta: unknown command '" << arguments[0] << "'\n\n" << usageText;
        return 2;
    }
    // Only std::bad_alloc is turned into a message; any other exception leaves main.
    try {
        return command->second(platform,
                               orvanta::cli::Arguments(arguments.begin() + 1, arguments.end()));
    } catch (const std::bad_alloc&) {
        std::cerr << "orvanta: there was not enough memory to finish '" << arguments[0] << "'\n";
        return 1;
    }
}
