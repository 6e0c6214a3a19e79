#include "Orvanta/app/TranscriptModel.hpp"
#include "tests/support/FileText.hpp"
#include "tests/support/RecordingLog.hpp"
#include "tests/support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orvanta::app {
namespace {

using testing::readFileText;
using testing::RecordingLog;
using testing::TempDirectory;

// A 64 KiB tmpfs: a real file system that runs out of space.
class SmallDisk {
  public:
    SmallDisk() {
        mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }

    // Takes every free byte.
    void fill() {
        int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == ssize_t(size)) {
            }
        ::close(fd);
    }
    void free() { std::filesystem::remove(folder_ / "filler"); }

  private:
    TempDirectory folder_;
    bool mounted_ = false;
};

TEST(TranscriptFullDiskTest, EntriesStayWholeAreToldOnceAndAreSavedWhenSpaceReturns) {
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
    RecordingLog log;
    TranscriptModel model(
        TranscriptStore(disk / "Orvanta Transcripts"), [] { return true; }, log.function());
    std::vector<std::string> notices;
    model.setSaveProblemNotice([&](const std::string& text) {
        notices.push_back(text);
        model.append(text, 1000.5);
    });

    model.append("Before the disk filled.", 1000);
    disk.fill();
    // Larger than the free room the file's last page still has, so a write stops midway.
    const std::string large = "A large picture. " + std::string(6000, 'x');
    model.append(large, 1001);
    model.append("Later entry.", 1002);

    const std::filesystem::path file = model.store().fileURL(1000);
    EXPECT_EQ(readFileText(file), TranscriptStore::formattedEntry("Before the disk filled.", 1000));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Transcripts are not being saved to " +
                              (disk / "Orvanta Transcripts").string() +
                              ": the disk is full. Orvanta keeps them and saves them when it can.");
    EXPECT_EQ(model.unsavedCount(), 3u); // the large entry, the notice, the later entry

    disk.free();
    model.append("After space returned.", 1003);
    EXPECT_EQ(model.unsavedCount(), 0u);
    EXPECT_EQ(readFileText(file), model.text());
    EXPECT_EQ(notices.size(), 1u);
}

} // namespace
} // namespace orvanta::app
