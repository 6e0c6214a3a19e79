#include "Orvanta/shell/SettingsFileWatcher.hpp"

#include <QFileInfo>

#include <system_error>

namespace orvanta {
namespace {
// Long enough for an editor to finish writing, short enough to feel immediate.
constexpr int quietTimeMs = 300;
} // namespace

SettingsFileWatcher::SettingsFileWatcher(std::filesystem::path file, std::function<void()> changed)
    : file_(QString::fromStdString(file.string())), changed_(std::move(changed)) {
    // The folder reports the file appearing, vanishing and renamed over; the file
    // itself reports writes in place.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    watcher_.addPath(QString::fromStdString(file.parent_path().string()));
    watch();
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietTimeMs);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        watch();
        changed_();
    });
    auto restart = [this] { quiet_.start(); };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, restart);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, restart);
}

void SettingsFileWatcher::watch() {
    // A file replaced by a rename is a new file: the watch follows the name, not the old one.
    if (watcher_.files().contains(file_))
        watcher_.removePath(file_);
    if (QFileInfo::exists(file_))
        watcher_.addPath(file_);
}

} // namespace orvanta
