// PNG files from anywhere: decoded or refused with a message, within bounded memory.
// Each chunk's CRC is recomputed first, so mutations reach the header and pixel readers
// instead of stopping at libpng's checksum test.
#include "OrvantaKit/describer/png/PngCodec.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::uint32_t readBigEndian(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

void fixChunkChecksums(std::vector<std::uint8_t>& png) {
    std::size_t at = 8; // after the signature
    while (at + 12 <= png.size()) {
        const std::size_t length = readBigEndian(&png[at]);
        if (length > png.size() - at - 12)
            return;
        const std::uint32_t crc =
            std::uint32_t(::crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
        std::uint8_t* field = &png[at + 8 + length];
        for (int i = 0; i < 4; ++i)
            field[i] = std::uint8_t(crc >> (24 - 8 * i));
        at += length + 12;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("orvanta-fuzz-png", 0);
    if (fd < 0)
        std::abort();
    std::vector<std::uint8_t> png(data, data + size);
    fixChunkChecksums(png);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, png.data(), png.size(), 0) != ssize_t(png.size()))
        std::abort();
    std::string error;
    auto image = orvanta::PngCodec::decode("/proc/self/fd/" + std::to_string(fd), &error);
    if (!image && error.empty())
        std::abort();
    return 0;
}
