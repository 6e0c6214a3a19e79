#include "Orvanta/app/InstanceLock.hpp"

#include "OrvantaKit/core/Paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanta::app {

std::filesystem::path InstanceLock::defaultPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "orvanta.lock";
    const std::filesystem::path folder = paths::stateHome() / "orvanta";
    std::error_code error; // a folder that cannot be made gives a lock that holds nothing
    paths::createPrivateDirectory(folder, error);
    return folder / "orvanta.lock";
}

std::optional<InstanceLock> InstanceLock::acquire(const std::filesystem::path& path) {
    // O_NOFOLLOW: a link planted in a shared folder must not make us open another file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return InstanceLock(-1);
    // Someone else's file says nothing about our instances: held by them, it would keep
    // Orvanta from ever starting.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return InstanceLock(-1);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        if (heldElsewhere)
            return std::nullopt;
        return InstanceLock(-1);
    }
    return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace orvanta::app
