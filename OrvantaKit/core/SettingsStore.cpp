#include "OrvantaKit/core/SettingsStore.hpp"

#include "OrvantaKit/core/Paths.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvanta {
namespace fs = std::filesystem;

namespace {

std::string corruptSuffix() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &utc);
    return buffer;
}

} // namespace

SettingsStore::SettingsStore(fs::path file) : file_(std::move(file)) {}

std::shared_ptr<SettingsStore> SettingsStore::inMemory() {
    return std::shared_ptr<SettingsStore>(new SettingsStore({}));
}

std::shared_ptr<SettingsStore> SettingsStore::atFile(fs::path file) {
    std::shared_ptr<SettingsStore> store(new SettingsStore(std::move(file)));
    std::lock_guard lock(store->mutex_);
    store->loadLocked();
    return store;
}

std::shared_ptr<SettingsStore> SettingsStore::standard() {
    static const std::shared_ptr<SettingsStore> store = atFile(paths::settingsFile());
    return store;
}

void SettingsStore::loadLocked() const {
    values_ = nlohmann::json::object();
    loadedWriteTime_.reset();
    std::error_code error;
    if (!fs::exists(file_, error))
        return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    nlohmann::json parsed = nlohmann::json::parse(contents.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Keep what the person wrote; never overwrite it silently.
        fs::path aside = file_;
        aside += ".corrupt-" + corruptSuffix();
        fs::rename(file_, aside, error);
        return;
    }
    values_ = std::move(parsed);
    loadedWriteTime_ = fs::last_write_time(file_, error);
    loadedSize_ = fs::file_size(file_, error);
}

void SettingsStore::reloadIfChangedLocked() const {
    if (file_.empty())
        return;
    std::error_code error;
    auto writeTime = fs::last_write_time(file_, error);
    if (error) {
        if (loadedWriteTime_) // the file was deleted
            loadLocked();
        return;
    }
    auto size = fs::file_size(file_, error);
    if (!loadedWriteTime_ || writeTime != *loadedWriteTime_ || size != loadedSize_)
        loadLocked();
}

void SettingsStore::persistLocked() {
    if (file_.empty())
        return;
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    std::string temporary = (file_.parent_path() / ".settings.json.XXXXXX").string();
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return;
    std::string text = values_.dump(2) + "\n";
    bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    written = ::fsync(fd) == 0 && written;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), file_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    loadedWriteTime_ = fs::last_write_time(file_, error);
    loadedSize_ = fs::file_size(file_, error);
}

std::optional<nlohmann::json> SettingsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    auto found = values_.find(key);
    if (found == values_.end() || found->is_null())
        return std::nullopt;
    return *found;
}

void SettingsStore::store(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    if (value.is_null())
        values_.erase(key);
    else
        values_[key] = std::move(value);
    persistLocked();
}

std::optional<bool> SettingsStore::boolValue(const std::string& key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    return std::nullopt;
}

std::optional<std::string> SettingsStore::stringValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return v->get<std::string>();
}

std::optional<double> SettingsStore::doubleValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<std::int64_t> SettingsStore::intValue(const std::string& key) const {
    auto v = value(key);
    if (!v || !v->is_number())
        return std::nullopt;
    if (v->is_number_float())
        return static_cast<std::int64_t>(v->get<double>());
    return v->get<std::int64_t>();
}

bool SettingsStore::contains(const std::string& key) const {
    return value(key).has_value();
}

void SettingsStore::setBool(const std::string& key, bool value) {
    store(key, value);
}
void SettingsStore::setString(const std::string& key, const std::string& value) {
    store(key, value);
}
void SettingsStore::setDouble(const std::string& key, double value) {
    store(key, value);
}
void SettingsStore::setInt(const std::string& key, std::int64_t value) {
    store(key, value);
}
void SettingsStore::remove(const std::string& key) {
    store(key, nullptr);
}

} // namespace orvanta
