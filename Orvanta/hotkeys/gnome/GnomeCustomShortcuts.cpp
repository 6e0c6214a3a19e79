/*
 * Writes Orvanta's hot keys into GNOME's custom keybindings by running gsettings through an
 * injected Run function. add reads the current list of custom keybinding paths, then sets the
 * name, command and binding of each entry under an orvanta-<command> path. Only after that does it
 * write the list back, with any new paths appended. sentence turns the Result into speech, and
 * Super+Alt+S is never written.
 */
#include "Orvanta/hotkeys/gnome/GnomeCustomShortcuts.hpp"

#include "OrvantaKit/core/ChildProcess.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace orvanta::hotkeys::gnome {
namespace {

const std::string mediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
const std::string listKey = "custom-keybindings";
const std::string entrySchema = mediaKeys + ".custom-keybinding";
const std::string entryFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// GVariant's text form of a string.
std::string quoted(const std::string& text) {
    std::string result = "'";
    // Backslash-escapes quotes and backslashes, so a name or command that contains them stays a
    // single GVariant string.
    for (char c : text) {
        if (c == '\'' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "'";
}

// The command line GNOME splits like a shell.
std::string shellWord(const std::string& word) {
    // A word made only of these characters goes unquoted. Otherwise each ' becomes '\'' inside
    // single quotes; for example, a path containing a space gets quoted.
    if (std::all_of(word.begin(), word.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_';
        }))
        return word;
    std::string result = "'";
    for (char c : word)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The paths in gsettings' printed list ("['/a/', '/b/']" or "@as []").
std::vector<std::string> parsePaths(const std::string& printed) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Takes the text between each pair of single quotes. An unpaired quote ends the scan, and "@as
    // []" gives an empty list.
    while ((start = printed.find('\'', start)) != std::string::npos) {
        const std::size_t end = printed.find('\'', start + 1);
        if (end == std::string::npos)
            break;
        paths.push_back(printed.substr(start + 1, end - start - 1));
        start = end + 1;
    }
    return paths;
}

std::string printedList(const std::vector<std::string>& paths) {
    std::string text = "[";
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += (i ? ", " : "") + quoted(paths[i]);
    return text + "]";
}

bool screenReaderToggle(const HotkeyBinding& binding) {
    // Only exactly Super+Alt+S matches; any other modifiers or key are written normally.
    return binding == HotkeyBinding{HotkeyBinding::super | HotkeyBinding::alt, "S"};
}

} // namespace

GnomeCustomShortcuts::Run GnomeCustomShortcuts::systemGsettings() {
    // Reads stdout to the end before waiting, so the child is not left stuck on a full pipe. A
    // null output pointer discards the text.
    return [](const std::vector<std::string>& arguments, std::string* output) {
        ChildProcess::Options options;
        options.executable = "/usr/bin/gsettings";
        options.arguments = arguments;
        options.pipeStdin = false;
        try {
            ChildProcess child(options);
            char buffer[4096];
            ssize_t count;
            while ((count = ::read(child.stdoutFd(), buffer, sizeof buffer)) > 0)
                if (output)
                    output->append(buffer, std::size_t(count));
            return ChildProcess::exitCode(child.wait());
        } catch (const std::exception&) {
            // A failure to start the process is reported as 127, which callers treat like any
            // other nonzero status.
            return 127;
        }
    };
}

GnomeCustomShortcuts::GnomeCustomShortcuts(Run run, std::string program)
    : run_(std::move(run)), program_(std::move(program)) {}

bool GnomeCustomShortcuts::isAvailable() const {
    std::string output;
    // A successful plain get of the keybinding list stands for the media-keys schema being
    // installed.
    return run_({"get", mediaKeys, listKey}, &output) == 0;
}

std::string GnomeCustomShortcuts::accelerator(const HotkeyBinding& binding) {
    std::string text;
    if (binding.modifiers & HotkeyBinding::super)
        text += "<Super>";
    if (binding.modifiers & HotkeyBinding::control)
        text += "<Control>";
    if (binding.modifiers & HotkeyBinding::alt)
        text += "<Alt>";
    if (binding.modifiers & HotkeyBinding::shift)
        text += "<Shift>";
    std::string key = binding.key;
    // Single-character keys are lower-cased: Super+Alt+D gives "<Super><Alt>d", while "Up" stays
    // as it is.
    if (key.size() == 1)
        key[0] = char(std::tolower(static_cast<unsigned char>(key[0])));
    return text + key;
}

GnomeCustomShortcuts::Result GnomeCustomShortcuts::add(const std::vector<Entry>& entries) const {
    Result result;
    std::string printed;
    // Without the current list nothing is written, because writing the list back would otherwise
    // drop the user's own entries.
    if (run_({"get", mediaKeys, listKey}, &printed) != 0) {
        result.error = "Orvanta could not read the desktop's shortcut settings.";
        return result;
    }
    std::vector<std::string> paths = parsePaths(printed);
    for (const Entry& entry : entries) {
        if (screenReaderToggle(entry.key.binding)) {
            result.leftOut.push_back(entry.key.binding);
            continue;
        }
        // The path depends only on the command, so running add again overwrites the same entries
        // instead of adding new ones.
        const std::string path = entryFolder + "orvanta-" + entry.command + "/";
        const std::string schema = entrySchema + ":" + path;
        std::string name = "Orvanta: " + HotkeyTable::purpose(entry.key.action);
        // For example, "Orvanta: describes the shared window".
        name.pop_back(); // the sentence's full stop
        const std::string command = shellWord(program_) + " ctl " + entry.command;
        // Stops at the first failing set. Entries already written stay in the settings, but no new
        // path reaches the list.
        if (run_({"set", schema, "name", quoted(name)}, nullptr) != 0 ||
            run_({"set", schema, "command", quoted(command)}, nullptr) != 0 ||
            run_({"set", schema, "binding", quoted(accelerator(entry.key.binding))}, nullptr) !=
                0) {
            result.error = "Orvanta could not change the desktop's shortcut settings.";
            return result;
        }
        // A path already in the list from an earlier run is not added twice.
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
        result.added.push_back(entry.key);
    }
    // The list last: the desktop binds an entry as soon as it is listed.
    if (run_({"set", mediaKeys, listKey, printedList(paths)}, nullptr) != 0) {
        result.error = "Orvanta could not change the desktop's shortcut settings.";
        // If writing the list fails, nothing counts as added.
        result.added.clear();
    }
    return result;
}

std::string GnomeCustomShortcuts::sentence(const Result& result) {
    if (!result.error.empty())
        return result.error;
    std::string text = HotkeyTable::shortcutsSentence(result.added);
    // "Orvanta shortcuts: …" becomes the news that they now exist.
    text.replace(0, std::string("Orvanta shortcuts:").size(), "Desktop shortcuts added:");
    // Keys that were left out are appended after the added ones, each with its reason.
    for (const HotkeyBinding& binding : result.leftOut)
        text += " " + binding.spokenName() +
                " was left out: the desktop uses it to switch the screen reader on and off.";
    return text;
}

} // namespace orvanta::hotkeys::gnome
