#include "Orvanta/shell/ShellApplication.hpp"

#include "Orvanta/app/AppSettings.hpp"
#include "Orvanta/app/ApplicationController.hpp"
#include "Orvanta/app/HotkeyControlCommands.hpp"
#include "Orvanta/app/InstanceLock.hpp"
#include "Orvanta/app/StatusMenuCommands.hpp"
#include "Orvanta/hotkeys/gnome/GnomeCustomShortcuts.hpp"
#include "Orvanta/shell/Alerts.hpp"
#include "Orvanta/shell/Announcer.hpp"
#include "Orvanta/shell/ControlClient.hpp"
#include "Orvanta/shell/ControlService.hpp"
#include "Orvanta/shell/GlobalHotkeys.hpp"
#include "Orvanta/shell/QtMainThread.hpp"
#include "Orvanta/shell/QtShell.hpp"
#include "Orvanta/shell/SettingsFileWatcher.hpp"
#include "Orvanta/shell/TranscriptWindow.hpp"
#include "OrvantaKit/describer/TemporaryPngFile.hpp"

#include "OrvantaKit/core/SpeechOutputting.hpp"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvanta::shell {
namespace {

constexpr int shutdownGraceSeconds = 5;
constexpr const char* alreadyRunningSentence = "Orvanta is already running.";
constexpr auto alreadyRunningSpeechTimeout = std::chrono::seconds(10);

// Another instance holds the lock but cannot be reached over the bus: this launch says
// so itself, so a launch from a key or the desktop's menu is not met with silence.
void sayAlreadyRunning(const app::PlatformServices& platform) {
    std::cerr << alreadyRunningSentence << "\n";
    const app::SoundSystem sound = platform.connectSound();
    if (sound.unavailableReason)
        return;
    auto output = sound.makeSpeechOutput("en_US", SpeechOutputDeviceSelection::systemDefault());
    output->speakAndWait(alreadyRunningSentence, alreadyRunningSpeechTimeout);
}

constexpr double quitSpeechSeconds = 3;

// Signals end the event loop through a socket the loop watches: a handler may only
// write a byte.
int signalSocket[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSocket[0], &byte, 1);
}

void watchTerminationSignals(QObject* context, std::function<void()> quit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit] {
        char byte;
        [[maybe_unused]] auto read = ::read(signalSocket[1], &byte, 1);
        quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

// Qt ends the process with exit() when the X connection is lost; the session's end is
// still recorded then.
std::weak_ptr<app::ApplicationController> runningController;

void finishAtExit() {
    if (auto controller = runningController.lock())
        controller->finish();
}

// Where no global keys can be had, the main window's application menu offers to add the
// desktop's own shortcuts (GNOME) that run `orvanta ctl`.
void offerDesktopShortcuts(QtShell& shell,
                           const std::shared_ptr<app::ApplicationController>& controller,
                           const std::shared_ptr<app::HotkeyCommands>& hotkeyCommands) {
    hotkeys::gnome::GnomeCustomShortcuts desktop(
        hotkeys::gnome::GnomeCustomShortcuts::systemGsettings(),
        QCoreApplication::applicationFilePath().toStdString());
    if (!desktop.isAvailable())
        return;
    QAction* add = shell.mainWindow().addApplicationAction("Add Desktop Shortcuts...");
    QObject::connect(
        add, &QAction::triggered, &shell,
        [&shell, desktop, hotkeyCommands, weak = std::weak_ptr(controller)] {
            std::vector<hotkeys::gnome::GnomeCustomShortcuts::Entry> entries;
            for (const hotkeys::HotkeyAssignment& key : hotkeyCommands->keys())
                entries.push_back({key, app::controlCommandFor(key.action)});
            std::string keys = hotkeys::HotkeyTable::shortcutsSentence(hotkeyCommands->keys());
            keys.erase(0, std::string("Orvanta shortcuts: ").size());
            if (!alerts::askToAddDesktopShortcuts(&shell.mainWindow(), keys))
                return;
            const std::string said =
                hotkeys::gnome::GnomeCustomShortcuts::sentence(desktop.add(entries));
            if (auto c = weak.lock())
                c->composition().speechOutput()->speak(said, SpeechQueueing::interrupt);
        });
}

// The program meeting-aware speech hears when the watched window names no process, chosen
// from the programs playing sound now and remembered by name.
void offerMeetingAudioChoice(QtShell& shell,
                             const std::shared_ptr<app::ApplicationController>& controller,
                             const app::PlatformServices& platform) {
    QAction* choose =
        shell.mainWindow().addApplicationAction("Choose Meeting Audio Application...");
    QObject::connect(
        choose, &QAction::triggered, &shell, [&shell, platform, weak = std::weak_ptr(controller)] {
            auto c = weak.lock();
            if (!c)
                return;
            auto say = [&c](const std::string& text) {
                c->composition().speechOutput()->speak(text, SpeechQueueing::interrupt);
            };
            std::vector<std::string> programs;
            try {
                programs = platform.playingPrograms();
            } catch (const std::exception&) {
                say("No sound server is running, so Orvanta cannot tell which applications play.");
                return;
            }
            if (programs.empty()) {
                say("No application is playing sound now. Start the meeting's sound, then choose "
                    "again.");
                return;
            }
            auto settings = c->composition().settings();
            const auto current = settings->stringValue(app::appsettings::meetingAudioProgramKey);
            QStringList items;
            int selected = 0;
            for (const std::string& program : programs) {
                if (current == program)
                    selected = int(items.size());
                items << QString::fromStdString(program);
            }
            bool chosen = false;
            const QString program = QInputDialog::getItem(&shell.mainWindow(), "Orvanta",
                                                          "Which application plays the meeting?",
                                                          items, selected, false, &chosen);
            if (!chosen)
                return;
            settings->setString(app::appsettings::meetingAudioProgramKey, program.toStdString());
            say("Orvanta listens to " + program.toStdString() +
                " for meeting speech when the shared window does not say its application.");
        });
}

} // namespace

int runApplication(int argc, char** argv, const app::PlatformServices& platform,
                   const std::vector<ShellExtension>& extensions) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Orvanta");
    QApplication::setDesktopFileName("orvanta");
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance: the lock works without a session bus, the bus name between hosts
    // that share a bus but not a runtime folder.
    const std::filesystem::path lockPath = app::InstanceLock::defaultPath();
    std::optional<app::InstanceLock> lock = app::InstanceLock::acquire(lockPath);
    if (!lock) {
        if (!showRunningInstance())
            sayAlreadyRunning(platform); // running without a bus we can reach
        return 0;
    }
    if (!lock->holds())
        std::cerr << "orvanta: the lock file " << lockPath
                  << " cannot be used (missing folder, or not this user's own file); a second "
                     "launch is not stopped by it\n";

    auto settings = SettingsStore::standard();
    const bool firstLaunch = !settings->contains(app::appsettings::useStubs.key);
    auto shell = std::make_shared<QtShell>();
    app::ApplicationController::Dependencies dependencies;
    dependencies.shell = shell;
    dependencies.composition.settings = settings;
    dependencies.composition.mainThread = std::make_shared<QtMainThread>(&application);
    dependencies.composition.permissionPresenter = shell;
    dependencies.composition.makeComponents =
        [platform](const std::shared_ptr<SettingsStore>& settings,
                   const SpeechOutputDeviceSelection& selection) {
            return app::makeRuntimeComponents(platform, settings, selection);
        };
    dependencies.composition.availableVoices = platform.availableVoices;
    dependencies.composition.screenRecordingPreflight = platform.screenRecordingPreflight;
    dependencies.composition.debugLog = platform.debugLog;
    dependencies.systemInfo = platform.systemInfo;
    dependencies.transportFactory = platform.usageTransport;
    auto controller = app::ApplicationController::create(std::move(dependencies));
    shell->attach(controller, firstLaunch);

    Announcer announcer;
    TranscriptWindow transcript(announcer);
    transcript.showModel(controller->composition().transcript());
    transcript.setOnQuestionSubmitted([weak = std::weak_ptr(controller)](const QString& text) {
        if (auto c = weak.lock())
            c->askAboutCurrentFrame(text.toStdString());
    });
    transcript.setIsSpeaking([weak = std::weak_ptr(controller)] {
        auto c = weak.lock();
        auto playback = c ? c->composition().components().playbackObserver() : nullptr;
        return playback && playback->isSpeaking();
    });
    shell->setTranscriptPresenter([&transcript] { transcript.showTranscript(); });
    shell->setAnnouncer([&announcer, shell = shell.get()](const std::string& text) {
        announcer.announce(QString::fromStdString(text), &shell->mainWindow());
    });

    app::ControlCommands commands;
    app::addStatusMenuCommands(commands, controller);
    commands.addAction("menu", [shell] { shell->showMenuAtPointer(); });
    commands.addAction(ControlService::launchedAgainCommand, [shell, controller] {
        shell->showMainWindow();
        controller->composition().speechOutput()->speak(alreadyRunningSentence,
                                                        SpeechQueueing::interrupt);
    });
    auto hotkeyCommands = app::addHotkeyCommands(commands, controller);
    // Each key runs the control command of the same name, the one the menu also uses.
    GlobalHotkeys hotkeys(
        [&commands](hotkeys::HotkeyAction action) { app::runHotkey(commands, action); },
        [hotkeyCommands](const std::vector<hotkeys::DesktopTrigger>& triggers) {
            hotkeyCommands->setDesktopTriggers(triggers);
        });
    hotkeyCommands->setTakenKeys(hotkeys.grab(hotkeyCommands->keys()));
    if (!hotkeys.isAvailable())
        offerDesktopShortcuts(*shell, controller, hotkeyCommands);
    if (platform.playingPrograms)
        offerMeetingAudioChoice(*shell, controller, platform);
    // Keys changed in the settings file take effect at once.
    SettingsFileWatcher settingsWatcher(settings->file(), [&hotkeys, hotkeyCommands] {
        hotkeyCommands->reloadKeys([&hotkeys](const std::vector<hotkeys::HotkeyAssignment>& keys) {
            return hotkeys.grab(keys);
        });
    });
    for (const auto& extension : extensions)
        extension.install(*shell, controller, commands);
    ControlService service(commands);
    if (!service.registerOnSessionBus()) {
        if (showRunningInstance())
            return 0; // the other instance shares our bus, not our runtime folder
        std::cerr << "orvanta: no session bus; `orvanta ctl` will not reach this instance\n";
    }

    // Weakly: the handler lives as long as the QApplication, and the controller's widgets
    // must end before it.
    watchTerminationSignals(&application, [weak = std::weak_ptr(controller)] {
        if (auto c = weak.lock())
            c->quit();
    });
    runningController = controller;
    std::atexit(finishAtExit);

    controller->launch();
    const int status = QApplication::exec();
    controller->finish();
    controller->waitForSpeechToEnd(quitSpeechSeconds);
    // Tearing down waits for background work, which may be blocked on the describer for
    // minutes; the user asked to quit, so the wait is bounded. The daemon ends by itself
    // when Orvanta is gone.
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(shutdownGraceSeconds));
        TemporaryPngFile::removeAllNow(); // _Exit runs no exit handlers
        std::_Exit(status);
    }).detach();
    return status;
}

} // namespace orvanta::shell
