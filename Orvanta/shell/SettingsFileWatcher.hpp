#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace orvanta {

// Calls back on the main thread when the settings file changes on disk: written in
// place, or replaced by an editor's (or the store's own) atomic rename. Changes that come
// in a burst are reported once, after a short quiet time.
class SettingsFileWatcher : public QObject {
  public:
    SettingsFileWatcher(std::filesystem::path file, std::function<void()> changed);

  private:
    void watch();

    QString file_;
    std::function<void()> changed_;
    QFileSystemWatcher watcher_;
    QTimer quiet_;
};

} // namespace orvanta
