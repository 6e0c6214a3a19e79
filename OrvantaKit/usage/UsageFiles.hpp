#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::usagefiles {

// The whole file; empty when it cannot be read.
std::optional<std::string> readAll(const std::filesystem::path& file);

// Writes `data` to a temporary file in the same folder, then renames it over `file`.
bool writeAtomically(const std::filesystem::path& file, std::string_view data);

// Appends to an existing file (after a line feed when its last line is unterminated,
// so a line cut short by a crash does not swallow the next one), or creates the file
// atomically.
bool appendOrCreate(const std::filesystem::path& file, std::string_view data);

// An advisory lock on a folder (flock on a hidden file in it), held for its lifetime,
// so that another Orvanta process (the tray application and `orvanta usage upload`)
// never rewrites the pending file between this process's read and write. Without the
// folder there is nothing to guard and no lock is taken.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

} // namespace orvanta::usagefiles
