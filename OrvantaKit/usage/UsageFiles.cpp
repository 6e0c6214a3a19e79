#include "OrvantaKit/usage/UsageFiles.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::usagefiles {
namespace {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<std::string> readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(contents).str();
}

bool writeAtomically(const std::filesystem::path& file, std::string_view data) {
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX"));
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool appendOrCreate(const std::filesystem::path& file, std::string_view data) {
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT && writeAtomically(file, data);
    struct stat status {};
    char last = '\n';
    bool ok = ::fstat(fd, &status) == 0;
    if (ok && S_ISREG(status.st_mode) && status.st_size > 0)
        ok = ::pread(fd, &last, 1, status.st_size - 1) == 1;
    if (ok)
        ok = last == '\n' ? writeAll(fd, data) : writeAll(fd, "\n" + std::string(data));
    return ::close(fd) == 0 && ok;
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

} // namespace orvanta::usagefiles
