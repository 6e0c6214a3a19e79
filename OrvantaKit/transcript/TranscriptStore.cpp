#include "OrvantaKit/transcript/TranscriptStore.hpp"

#include "OrvantaKit/core/Paths.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvanta {
namespace {

std::string localTime(Instant date, const char* format) {
    std::time_t seconds = std::time_t(std::floor(date));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[64];
    std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, length);
}

std::system_error systemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Writes all of `data`; a short write (disk nearly full, a signal) carries on where it
// stopped.
void writeAll(int fd, const std::string& data, const std::filesystem::path& file) {
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw systemError("cannot write " + file.string());
        written += std::size_t(count);
    }
}

} // namespace

TranscriptStore::TranscriptStore(std::filesystem::path rootDirectory)
    : rootDirectory_(std::move(rootDirectory)) {}

std::filesystem::path TranscriptStore::defaultRootDirectory() {
    return paths::documentsDirectory() / defaultDirectoryName;
}

std::string TranscriptStore::formattedEntry(const std::string& text, Instant date) {
    return "[" + localTime(date, "%Y-%m-%d %H:%M:%S") + "]\n" + text + "\n\n";
}

std::string TranscriptStore::timeOfDay(Instant date) {
    return localTime(date, "%H:%M:%S");
}

std::string TranscriptStore::descriptionEntryText(const SceneDescription& description) {
    return "Model: " + description.modelUsed +
           " | OCR grounded: " + (description.ocrGrounded ? "yes" : "no") +
           " | Grounding dropped: " + (description.groundingDropped ? "yes" : "no") + "\n" +
           description.text;
}

std::filesystem::path TranscriptStore::fileURL(Instant date) const {
    return rootDirectory_ / (localTime(date, "%Y-%m-%d") + ".txt");
}

std::optional<std::filesystem::path> TranscriptStore::append(const std::string& text, Instant date,
                                                             bool isEnabled) const {
    if (!isEnabled)
        return std::nullopt;
    // Meeting content: readable by the user only.
    std::error_code folderError;
    paths::createPrivateDirectory(rootDirectory_, folderError);
    if (folderError)
        throw std::filesystem::filesystem_error("cannot create folder", rootDirectory_,
                                                folderError);
    std::filesystem::path file = fileURL(date);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw systemError("cannot open " + file.string());
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        std::system_error error = systemError("cannot open " + file.string());
        ::close(fd);
        throw error;
    }
    try {
        writeAll(fd, formattedEntry(text, date), file);
    } catch (...) {
        // A full disk must not leave half an entry for the next one to be glued to.
        [[maybe_unused]] int cut = ::ftruncate(fd, before.st_size);
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw systemError("cannot close " + file.string());
    return file;
}

} // namespace orvanta
