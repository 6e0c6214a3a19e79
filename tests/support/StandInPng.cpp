#include "tests/support/StandInPng.hpp"

#include <unistd.h>

namespace orvanta::testing {

bool writeStandInPng(const Image&, int fd) {
    static const char bytes[] = "\x89PNG stand-in";
    return ::write(fd, bytes, sizeof bytes - 1) == static_cast<ssize_t>(sizeof bytes - 1);
}

} // namespace orvanta::testing
