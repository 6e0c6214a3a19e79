#include "OrvantaKit/describer/TemporaryPngFile.hpp"

#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace orvanta {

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
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw DaemonProtocolError::imageEncodingFailed();
    bool written = encode(image, fd);
    if (::close(fd) != 0)
        written = false;
    if (!written) {
        ::unlink(path_.c_str());
        throw DaemonProtocolError::imageEncodingFailed();
    }
}

TemporaryPngFile::~TemporaryPngFile() {
    ::unlink(path_.c_str()); // a failure to remove is ignored
}

} // namespace orvanta
