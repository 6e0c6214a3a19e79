// PNG files from anywhere: decoded or refused with a message, within bounded memory.
#include "OrvantaKit/describer/png/PngCodec.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("orvanta-fuzz-png", 0);
    if (fd < 0)
        std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();
    std::string error;
    auto image = orvanta::PngCodec::decode("/proc/self/fd/" + std::to_string(fd), &error);
    if (!image && error.empty())
        std::abort();
    return 0;
}
