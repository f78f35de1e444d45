/*
 * Checks whole-file subtitle writes and reads in a scratch folder, where a failed write must leave
 * the old content and the folder listing as they were. The first test injects the failure through
 * a hook that runs before the rename, the second gets a real one from a tiny tmpfs, and the other
 * two aim at FIFOs, folders, a device and an oversized file. Where log lines are compared,
 * host.clear() runs first so that only the call under test is seen.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "subtitle/filebytes.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

class AtomicWriteTest : public SubtitleTest {};

const std::string kCue = "1\n00:00:01,000 --> 00:00:02,000\nhi\n";

TEST_F(AtomicWriteTest, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  const std::string original = "1\n00:00:05,000 --> 00:00:06,000\noriginal\n";
  const std::string path = write("keep.srt", original);
  const std::string shifted = write(shiftedFileName(path, 1), "earlier shift");
  // Taken once both files exist, so an equal listing later proves that no temporary file stayed
  // behind.
  const auto before = names();
  const std::vector<SubtitleEntry> cues{srtCue(1, "00:00:01,000", "00:00:02,000", "new")};
  struct Case {
    const char* what;
    std::function<bool()> write;
  };
  // Fails once the temporary file is written, just before the rename, as a full disk would.
  const auto diskFull = [] {
    // The false return is the failure; errno is set beside it, as a failing system call would
    // leave it.
    errno = ENOSPC;
    return false;
  };
  // Carries the failing step into SaveSubtitle and ShiftSubtitleFile, which take no hook argument;
  // writeWholeFile is handed the same step directly.
  struct FailingWriter : FileWriter {
    std::function<bool()> step;
    std::function<bool()> beforeRename() const override { return step; }
  } failing;
  failing.step = diskFull;
  const Case cases[] = {
      {"writeWholeFile", [&] { return writeWholeFile(path, "replacement", nullptr, diskFull); }},
      {"SaveSubtitle", [&] { return SaveSubtitle(app, path, path, cues); }},
      {"ShiftSubtitleFile", [&] { return ShiftSubtitleFile(app, path, dir.path(), 1); }},
  };
  app.useFileWriter(failing);
  for (const auto& c : cases) {
    host.clear();
    EXPECT_FALSE(c.write()) << c.what;
    EXPECT_EQ(read(path), original) << c.what;
    EXPECT_EQ(read(shifted), "earlier shift") << c.what;
    EXPECT_EQ(names(), before) << c.what;
  }
  app.useFileWriter(defaultFileWriter());
  EXPECT_TRUE(ShiftSubtitleFile(app, path, dir.path(), 1));
  // The earlier shift stays; the new one goes beside it.
  EXPECT_EQ(read(shifted), "earlier shift");
  EXPECT_NE(read(numberedPath(shifted, 2)).find("00:00:06,000"), std::string::npos);
  // Without this removal the numbered copy would break the final comparison with the first
  // listing.
  std::remove(numberedPath(shifted, 2).c_str());
  // Without the failure the same calls go through.
  EXPECT_TRUE(SaveSubtitle(app, path, path, cues));
  EXPECT_NE(read(path).find("new"), std::string::npos);
  EXPECT_EQ(names(), before);
}

// A real full disk: a small tmpfs, when the test may mount one.
TEST_F(AtomicWriteTest, AFullDiskLeavesTheOriginalAndNoTemporaryFile) {
  const std::string mountPoint = dir / "small";
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  // The root check comes first, so mount is not even tried for an ordinary user; a mount that
  // fails skips the test too.
  if (geteuid() != 0 || mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root and a mountable tmpfs";
  }
  // Unmounts on every way out of the test body, including the early return of a failed ASSERT.
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/keep.srt";
  const std::string original = kCue;
  ASSERT_TRUE(writeWholeFile(path, original));
  std::string error;
  // The text alone is 20,000 times 18 bytes, 360,000 in all, against 65,536 on the mount.
  const std::vector<SubtitleEntry> many(20000, srtCue(1, "00:00:01,000", "00:00:02,000", "a long enough line"));
  const bool wrote = writeWholeFile(path, std::string(size_t{1} << 20, 'x'), &error);
  host.clear();
  const bool saved = SaveSubtitle(app, "", path, many);
  std::string content;
  const bool read = readWholeFile(path, content);
  size_t entries = 0;
  // The iterator leaves out only the dot and dot-dot entries, so a hidden temporary file would be
  // counted too.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mountPoint)) ++entries;
  EXPECT_FALSE(wrote);
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  EXPECT_FALSE(saved);
  ASSERT_FALSE(logs().empty());
  // rfind with position 0 tests for a prefix; the system's reason follows it.
  EXPECT_EQ(logs()[0].rfind("error: 保存失败: ", 0), 0u) << logs()[0];
  EXPECT_TRUE(read);
  EXPECT_EQ(content, original);
  EXPECT_EQ(entries, 1u);
}

TEST_F(AtomicWriteTest, TargetsThatAreNotRegularFilesAreRefused) {
  // Nobody reads this FIFO, so a plain blocking open for writing would hang the test instead of
  // failing.
  ASSERT_EQ(mkfifo((dir / "fifo.srt").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder.srt").c_str(), 0755), 0);
  const auto before = names();
  for (const std::string name : {"fifo.srt", "folder.srt"}) {
    std::string error;
    EXPECT_FALSE(writeWholeFile(dir / name, "x", &error)) << name;
    EXPECT_EQ(error, "不是普通文件: " + dir / name);
    host.clear();
    EXPECT_FALSE(SaveSubtitle(app, "", dir / name, {srtCue(1, "00:00:01,000", "00:00:02,000", "x")}));
    EXPECT_EQ(logs(), std::vector<std::string>{"error: 保存失败: 不是普通文件: " + dir / name});
  }
  EXPECT_EQ(names(), before);
  // A rename over the FIFO would keep its name and pass the listing check; only the mode shows
  // that it was not replaced.
  EXPECT_TRUE(S_ISFIFO(modeOf(dir / "fifo.srt")));
}

TEST_F(AtomicWriteTest, ReadsTakeOnlyRegularFilesOfBoundedSize) {
  ASSERT_EQ(mkfifo((dir / "fifo.srt").c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string big = dir / "big.srt";
  {
    // Sparse: no disk is used for the 513 MiB.
    int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 513 MiB is one MiB over the limit named in the expected message.
    ASSERT_EQ(ftruncate(fd, (off_t{513} << 20)), 0);
    close(fd);
  }
  // /dev/zero has no end and reports size 0, so a size check alone would not stop a read of it.
  const Case cases[] = {
      {"/dev/zero", "error: 读取字幕失败: 不是普通文件: /dev/zero"},
      {dir / "fifo.srt", "error: 读取字幕失败: 不是普通文件: " + dir / "fifo.srt"},
      {dir.path(), "error: 读取字幕失败: 不是普通文件: " + dir.path()},
      {big, "error: 读取字幕失败: 文件过大（超过 512 MiB）: " + big},
  };
  for (const auto& c : cases) {
    host.clear();
    EXPECT_TRUE(LoadSubtitle(app, c.path).empty());
    EXPECT_EQ(logs(), std::vector<std::string>{c.message}) << c.path;
    EXPECT_TRUE(ReadSubtitlePreview(c.path).empty());
    std::string content, error;
    EXPECT_FALSE(readWholeFile(c.path, content, &error, subcue::kMaxSubtitleBytes));
  }
  // A regular file of normal size still loads, so the refusals above are not blanket ones.
  const std::string ok = write("ok.srt", kCue);
  EXPECT_EQ(LoadSubtitle(app, ok).size(), 1u);
}

}  // namespace
}  // namespace corvane::subtest
