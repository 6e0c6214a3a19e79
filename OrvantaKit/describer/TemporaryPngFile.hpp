#pragma once

#include "OrvantaKit/core/Image.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvanta {

// Writes an image as PNG to an open file descriptor; false on any failure. The
// program passes PngCodec::encode.
using PngEncoder = std::function<bool(const Image& image, int fd)>;

// A PNG written for one daemon command: "<prefix><UUID>.png" in `directory`, created
// exclusively with mode 0600 (never following or reusing an existing file) and removed
// when this object goes away. The picture is of a private meeting, so it is also removed
// when the process ends before that: at exit() and quick_exit(), before the
// application's bounded-shutdown _Exit (removeAllNow), and on a signal that would end
// the process (hang-up, quit, abort, a crash) where nothing else handles it.
class TemporaryPngFile {
  public:
    // Throws DaemonProtocolError::imageEncodingFailed when the file cannot be created
    // or written; nothing is left behind then.
    TemporaryPngFile(const std::filesystem::path& directory, const std::string& prefix,
                     const Image& image, const PngEncoder& encode);
    ~TemporaryPngFile();
    TemporaryPngFile(const TemporaryPngFile&) = delete;
    TemporaryPngFile& operator=(const TemporaryPngFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // A random (version 4) UUID in its 36-character upper-case form.
    static std::string newUUID();

    // Removes what killed runs left in `directory`: regular files named
    // "<prefix><UUID>.png" for one of `prefixes`, owned by this user, last changed more
    // than `maximumAge` ago. Returns how many were removed.
    static std::size_t removeLeftovers(const std::filesystem::path& directory,
                                       const std::vector<std::string>& prefixes,
                                       std::chrono::seconds maximumAge);

    // Removes every temporary PNG of this process that still exists. Safe in a signal
    // handler.
    static void removeAllNow();

  private:
    void releaseSlot();

    std::filesystem::path path_;
    int slot_ = -1; // in the process-wide list removeAllNow() goes through
};

} // namespace orvanta
