#pragma once

#include <filesystem>
#include <optional>

namespace orvanta::app {

// Keeps Orvanta to one instance per user even without a session bus: an exclusive
// lock on a file of the user's own, released when the holder exits in any way.
class InstanceLock {
  public:
    // $XDG_RUNTIME_DIR/orvanta.lock; without that variable, orvanta.lock in Orvanta's
    // private state folder (never a shared folder such as /tmp, where another account
    // could create and hold the file first), made here when missing.
    static std::filesystem::path defaultPath();

    // The lock when no other process holds it; none when one does. A lock file that
    // cannot be created, or that is not a regular file owned by this user, gives a lock
    // that holds nothing, so Orvanta still starts.
    static std::optional<InstanceLock> acquire(const std::filesystem::path& path);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool holds() const { return fd_ >= 0; }

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace orvanta::app
