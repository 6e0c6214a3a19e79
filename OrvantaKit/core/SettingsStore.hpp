#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanta {

// The application's user-defaults store: a flat JSON object whose members are the
// keys. File-backed stores rewrite the file atomically on every change (0600, in a
// 0700 folder when the store makes it) and re-read it when it changed on disk (people
// edit it by hand). Safe from several threads.
class SettingsStore {
  public:
    // A store that lives only in memory (tests, stub runs).
    static std::shared_ptr<SettingsStore> inMemory();
    // A store backed by `file`. A file that cannot be parsed is read again after a short
    // pause (an editor may be writing it); still unreadable and unchanged, it is moved
    // aside to "<file>.corrupt-<time>" ("-2", "-3" … for more copies of the same second)
    // and the store starts empty. While its bytes keep changing the values in use stay.
    // A file nested deeper than `maxNestingDepth`, or one that is not a regular file (a
    // FIFO, a device), counts as unreadable.
    static constexpr std::chrono::milliseconds defaultSettleTime{250};
    // Settings are a flat object; a few levels leave room for hand-written lists.
    static constexpr std::size_t maxNestingDepth = 32;
    static std::shared_ptr<SettingsStore>
    atFile(std::filesystem::path file, std::chrono::milliseconds settleTime = defaultSettleTime);
    // The process's one standard store, at paths::settingsFile(), created on first use.
    static std::shared_ptr<SettingsStore> standard();

    // Numbers and flags written as text ("150", "1.25", "true") are read as such.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::int64_t> intValue(const std::string& key) const;
    bool contains(const std::string& key) const;

    // Absent counts as false, as the user-defaults store does.
    bool flag(const std::string& key) const { return boolValue(key).value_or(false); }
    // The stored flag; when the key holds none, `defaultValue` is stored under it first,
    // so the file shows the value in use. Only for the settings whose defaults belong in
    // the file; every other read leaves the file alone.
    bool flagStoringDefault(const std::string& key, bool defaultValue);

    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    void setDouble(const std::string& key, double value);
    void setInt(const std::string& key, std::int64_t value);
    void remove(const std::string& key);

    // Told notSavedMessage(…) when a change cannot be written to the file (the change
    // stays in effect until the process ends); told again only after a write has worked.
    void setWriteProblemNotice(std::function<void(const std::string&)> notice);
    // "Settings cannot be saved to <file>: <reason>. Changes last until Orvanta quits."
    static std::string notSavedMessage(const std::filesystem::path& file,
                                       const std::error_code& error);

    // Where the file-backed store keeps its file; empty for in-memory stores.
    const std::filesystem::path& file() const { return file_; }

  private:
    SettingsStore(std::filesystem::path file, std::chrono::milliseconds settleTime);

    std::optional<nlohmann::json> value(const std::string& key) const;
    void store(const std::string& key, nlohmann::json value);
    void reloadIfChangedLocked() const;
    void loadLocked() const;
    // Writes the values to the file (through a link to its target); the failure if any.
    std::error_code persistLocked();

    std::filesystem::path file_;
    // How long an editor gets between truncating the file and writing it again.
    std::chrono::milliseconds settleTime_;
    mutable std::mutex mutex_;
    mutable nlohmann::json values_ = nlohmann::json::object();
    mutable std::optional<std::filesystem::file_time_type> loadedWriteTime_;
    mutable std::uintmax_t loadedSize_ = 0;
    std::function<void(const std::string&)> writeProblemNotice_;
    bool writeProblemTold_ = false;
};

} // namespace orvanta
