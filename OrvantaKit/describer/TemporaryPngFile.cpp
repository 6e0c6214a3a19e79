#include "OrvantaKit/describer/TemporaryPngFile.hpp"

#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {
namespace {

bool isUUIDText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool isLeftoverName(std::string_view name, const std::vector<std::string>& prefixes) {
    constexpr std::string_view suffix = ".png";
    for (const std::string& prefix : prefixes)
        if (name.size() == prefix.size() + 36 + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix) && isUUIDText(name.substr(prefix.size(), 36)))
            return true;
    return false;
}

// The files alive in this process, readable from a signal handler: a fixed table whose
// slots are claimed and released with atomics.
constexpr int slotCount = 16;
struct Slot {
    enum : int { free, filling, live };
    std::atomic<int> state{free};
    char path[1024];
};
Slot slots[slotCount];

int claimSlot(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= sizeof Slot::path)
        return -1;
    for (int i = 0; i < slotCount; ++i) {
        int expected = Slot::free;
        if (!slots[i].state.compare_exchange_strong(expected, Slot::filling))
            continue;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].state.store(Slot::live);
        return i;
    }
    return -1; // more pictures at once than slots: only the destructor removes this one
}

constexpr int endingSignals[] = {SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,
                                 SIGILL, SIGINT,  SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

void onEndingSignal(int signal) {
    TemporaryPngFile::removeAllNow();
    // Then end as the signal would have: blocked while in here, it is delivered again on
    // return, now with its default action.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Once per process, when the first picture is written. Signals the program already
// handles (the application turns SIGTERM into an orderly quit) are left alone.
void installProcessEndCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(TemporaryPngFile::removeAllNow);
        std::at_quick_exit(TemporaryPngFile::removeAllNow);
        for (int signal : endingSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction action {};
            action.sa_handler = onEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

void TemporaryPngFile::removeAllNow() {
    for (Slot& slot : slots)
        if (slot.state.load() == Slot::live)
            ::unlink(slot.path);
}

std::size_t TemporaryPngFile::removeLeftovers(const std::filesystem::path& directory,
                                              const std::vector<std::string>& prefixes,
                                              std::chrono::seconds maximumAge) {
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return 0;
    const std::time_t oldest = std::time(nullptr) - maximumAge.count();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isLeftoverName(entry->d_name, prefixes))
            continue;
        // Checked without following links; only this user's own old files go.
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_mtime >= oldest)
            continue;
        if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

std::string TemporaryPngFile::newUUID() {
    std::random_device device;
    std::array<unsigned char, 16> bytes;
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

TemporaryPngFile::TemporaryPngFile(const std::filesystem::path& directory,
                                   const std::string& prefix, const Image& image,
                                   const PngEncoder& encode)
    : path_(directory / (prefix + newUUID() + ".png")) {
    installProcessEndCleanup();
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Listed only once it is ours, before any picture is in it.
    if (fd >= 0)
        slot_ = claimSlot(path_);
    bool written = fd >= 0 && encode(image, fd);
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        if (fd >= 0)
            ::unlink(path_.c_str());
        releaseSlot();
        throw DaemonProtocolError::imageEncodingFailed();
    }
}

TemporaryPngFile::~TemporaryPngFile() {
    ::unlink(path_.c_str()); // a failure to remove is ignored
    releaseSlot();
}

void TemporaryPngFile::releaseSlot() {
    if (slot_ >= 0)
        slots[slot_].state.store(Slot::free);
    slot_ = -1;
}

} // namespace orvanta
