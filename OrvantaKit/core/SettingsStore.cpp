#include "OrvantaKit/core/SettingsStore.hpp"

#include "OrvantaKit/core/Paths.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <thread>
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

// The bytes of `file` when it is a regular file. It is opened without blocking, so a FIFO
// or a device put in its place is refused rather than waited on.
std::optional<std::string> readFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> contents;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        contents.emplace();
        char buffer[8192];
        for (;;) {
            ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                contents.reset();
                break;
            }
            if (count == 0)
                break;
            contents->append(buffer, std::size_t(count));
        }
    }
    ::close(fd);
    return contents;
}

// Deepest nesting of arrays and objects in `text`, counted without parsing it (the
// parser and the writer recurse once per level, so depth must be known before either runs).
std::size_t nestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseObject(const std::optional<std::string>& text) {
    if (!text || nestingDepth(*text) > SettingsStore::maxNestingDepth)
        return std::nullopt;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// Moves `file` to "<file>.corrupt-<time>", or "-2", "-3" … after it when a copy of the
// same second exists, so no earlier copy is overwritten.
void moveAside(const fs::path& file) {
    std::string base = file.string() + ".corrupt-" + corruptSuffix();
    for (int copy = 1; copy < 1000; ++copy) {
        std::string aside = copy == 1 ? base : base + "-" + std::to_string(copy);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0 ||
            errno != EEXIST)
            return;
    }
}

// A number written as text ("150", " 1.25 "), as people write them by hand.
std::optional<double> numberInText(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+')
        ++begin;
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> numberIn(const nlohmann::json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return numberInText(value.get<std::string>());
    return std::nullopt;
}

} // namespace

SettingsStore::SettingsStore(fs::path file, std::chrono::milliseconds settleTime)
    : file_(std::move(file)), settleTime_(settleTime) {}

std::shared_ptr<SettingsStore> SettingsStore::inMemory() {
    return std::shared_ptr<SettingsStore>(new SettingsStore({}, {}));
}

std::shared_ptr<SettingsStore> SettingsStore::atFile(fs::path file,
                                                     std::chrono::milliseconds settleTime) {
    std::shared_ptr<SettingsStore> store(new SettingsStore(std::move(file), settleTime));
    std::lock_guard lock(store->mutex_);
    store->loadLocked();
    return store;
}

std::shared_ptr<SettingsStore> SettingsStore::standard() {
    static const std::shared_ptr<SettingsStore> store = atFile(paths::settingsFile());
    return store;
}

void SettingsStore::loadLocked() const {
    std::error_code error;
    if (!fs::exists(file_, error)) {
        values_ = nlohmann::json::object();
        loadedWriteTime_.reset();
        return;
    }
    // Taken before reading, so a change made while reading is noticed next time.
    auto writeTime = fs::last_write_time(file_, error);
    auto size = fs::file_size(file_, error);
    auto text = readFile(file_);
    auto parsed = parseObject(text);
    if (!parsed) {
        // An editor may be between truncating the file and writing it again.
        std::this_thread::sleep_for(settleTime_);
        writeTime = fs::last_write_time(file_, error);
        size = fs::file_size(file_, error);
        auto again = readFile(file_);
        parsed = parseObject(again);
        if (!parsed && again != text) {
            // Still being written: keep the values in use and look again next time.
            loadedWriteTime_.reset();
            return;
        }
        if (!parsed) {
            // Keep what the person wrote; never overwrite it silently.
            moveAside(file_);
            values_ = nlohmann::json::object();
            loadedWriteTime_.reset();
            return;
        }
    }
    values_ = std::move(*parsed);
    loadedWriteTime_ = writeTime;
    loadedSize_ = size;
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

std::error_code SettingsStore::persistLocked() {
    if (file_.empty())
        return {};
    std::string text;
    try {
        // Values taken from other programs may hold bytes that are not UTF-8: written
        // replaced, never thrown.
        text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::bad_alloc&) {
        return std::make_error_code(
            std::errc::not_enough_memory); // the file keeps its last contents
    }
    // A settings file kept elsewhere through a link (dotfiles) stays where it is:
    // the link's target is rewritten, not the link.
    fs::path target = file_;
    std::error_code error;
    if (fs::is_symlink(file_, error)) {
        target = fs::weakly_canonical(file_, error);
        if (error)
            return error;
    } else {
        paths::createPrivateDirectory(file_.parent_path(), error);
        if (error)
            return error;
    }
    std::string temporary = (target.parent_path() / ".settings.json.XXXXXX").string();
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return std::error_code(errno, std::generic_category());
    std::error_code failure;
    for (std::size_t done = 0; !failure && done < text.size();) {
        errno = 0;
        ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            failure = std::error_code(errno ? errno : ENOSPC, std::generic_category());
        else
            done += std::size_t(count);
    }
    if (!failure && ::fsync(fd) != 0)
        failure = std::error_code(errno, std::generic_category());
    if (::close(fd) != 0 && !failure)
        failure = std::error_code(errno, std::generic_category());
    if (!failure && std::rename(temporary.c_str(), target.c_str()) != 0)
        failure = std::error_code(errno, std::generic_category());
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    loadedWriteTime_ = fs::last_write_time(file_, error);
    loadedSize_ = fs::file_size(file_, error);
    return {};
}

void SettingsStore::setWriteProblemNotice(std::function<void(const std::string&)> notice) {
    std::lock_guard lock(mutex_);
    writeProblemNotice_ = std::move(notice);
}

std::string SettingsStore::notSavedMessage(const fs::path& file, const std::error_code& error) {
    std::string reason = "it cannot be written";
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT)
        reason = "the disk is full";
    return "Settings cannot be saved to " + file.string() + ": " + reason +
           ". Changes last until Orvanta quits.";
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
    std::function<void(const std::string&)> notice;
    std::string message;
    {
        std::lock_guard lock(mutex_);
        reloadIfChangedLocked();
        if (value.is_null())
            values_.erase(key);
        else
            values_[key] = std::move(value);
        std::error_code failure = persistLocked();
        // Told once per run of failures; the change itself stays in effect.
        if (failure && !writeProblemTold_) {
            writeProblemTold_ = true;
            notice = writeProblemNotice_;
            message = notSavedMessage(file_, failure);
        } else if (!failure) {
            writeProblemTold_ = false;
        }
    }
    // Outside the lock: the notice may read settings (the debug log does).
    if (notice)
        notice(message);
}

std::optional<bool> SettingsStore::boolValue(const std::string& key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_string()) {
        auto text = v->get<std::string>();
        auto first = text.find_first_not_of(" \t");
        auto last = text.find_last_not_of(" \t");
        text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
        if (text == "true")
            return true;
        if (text == "false")
            return false;
    }
    if (auto number = numberIn(*v))
        return *number != 0;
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
    return v ? numberIn(*v) : std::nullopt;
}

std::optional<std::int64_t> SettingsStore::intValue(const std::string& key) const {
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        auto number = v->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(number);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    auto number = numberIn(*v);
    // Out of range is as unreadable as text that is no number.
    if (!number || *number < -9.2e18 || *number > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

bool SettingsStore::contains(const std::string& key) const {
    return value(key).has_value();
}

bool SettingsStore::flagStoringDefault(const std::string& key, bool defaultValue) {
    if (auto stored = boolValue(key))
        return *stored;
    setBool(key, defaultValue);
    return defaultValue;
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
