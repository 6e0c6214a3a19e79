#include "OrvantaKit/describer/EndpointKeyFile.hpp"

#include "OrvantaKit/core/Text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {
namespace {

std::runtime_error systemFailure(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

void NullEndpointKeyStore::store(const std::string&, const std::string&) {
    throw std::runtime_error("no keyring is available");
}

EndpointKeyFile::EndpointKeyFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string EndpointKeyFile::placeName() const {
    return "the key file " + path_.string();
}

std::optional<std::string> EndpointKeyFile::key(const std::string&) {
    // O_NOFOLLOW: the checks below must be about the file itself, not where a link points.
    // O_NONBLOCK: a FIFO in its place is refused below instead of waited on.
    FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw systemFailure("cannot open the key file", path_);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw systemFailure("cannot read the key file", path_);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("the key file " + path_.string() + " is not a plain file");
    if (status.st_uid != ::geteuid())
        throw std::runtime_error("the key file " + path_.string() +
                                 " belongs to another user; Orvanta does not use it");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("the key file " + path_.string() +
                                 " can be read by other users; Orvanta does not use it. Make "
                                 "it private with: chmod 600 " +
                                 path_.string());
    std::string contents;
    char buffer[512];
    for (;;) {
        const auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw systemFailure("cannot read the key file", path_);
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        if (contents.size() > maxKeyFileBytes)
            throw std::runtime_error("the key file " + path_.string() +
                                     " is too large to hold a key");
    }
    auto key = text::trimmed(contents);
    if (key.empty())
        return std::nullopt;
    return key;
}

void EndpointKeyFile::store(const std::string&, const std::string& key) {
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // O_NONBLOCK: opening a FIFO for writing would wait for a reader.
    FileDescriptor file(
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw systemFailure("cannot write the key file", path_);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw systemFailure("cannot write the key file", path_);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("the key file " + path_.string() + " is not a plain file");
    if (::ftruncate(file.get(), 0) != 0)
        throw systemFailure("cannot write the key file", path_);
    // An older file may have been created with wider rights.
    if (::fchmod(file.get(), 0600) != 0)
        throw systemFailure("cannot make the key file private", path_);
    const std::string line = key + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const auto count = ::write(file.get(), line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw systemFailure("cannot write the key file", path_);
        written += static_cast<std::size_t>(count);
    }
}

} // namespace orvanta
