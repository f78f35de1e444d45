// Whole-file reading and writing, folders and path names.
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/paths.h"
#include "base/text.h"
#include "tests/support/file_test.h"

namespace corvane {
namespace {

using WholeFileTest = testing::FileTest;

TEST_F(WholeFileTest, ReplacesKeepingPermissionBits) {
  // 0444 shows that the old file need not be writable: its content is replaced and the mode
  // carried over.
  for (mode_t mode : {0600, 0640, 0755, 0444}) {
    const std::string path = write("f.txt", "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(writeWholeFile(path, "new content"));
    EXPECT_EQ(read(path), "new content");
    EXPECT_EQ(modeOf(path) & 07777, mode) << std::oct << mode;
    // Leaves the file writable by its owner after every round, the read-only one included.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }
  // A new file: 0644 less the umask.
  const mode_t mask = umask(022);
  umask(mask);
  ASSERT_TRUE(writeWholeFile(dir / "fresh.txt", ""));
  EXPECT_EQ(modeOf(dir / "fresh.txt") & 07777, 0644 & ~mask);
  EXPECT_EQ(read(dir / "fresh.txt"), "");
  // The exact listing also shows that no helper file is left beside the two.
  EXPECT_EQ(names(), (std::set<std::string>{"f.txt", "fresh.txt"}));
}

TEST_F(WholeFileTest, ASymbolicLinkIsReplacedNotWrittenThrough) {
  const std::string target = write("target.txt", "target stays");
  ASSERT_EQ(symlink(target.c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_TRUE(writeWholeFile(dir / "link.txt", "written"));
  EXPECT_TRUE(S_ISREG(modeOf(dir / "link.txt")));
  EXPECT_EQ(read(dir / "link.txt"), "written");
  EXPECT_EQ(read(target), "target stays");
  // A dangling link as well.
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling.txt").c_str()), 0);
  ASSERT_TRUE(writeWholeFile(dir / "dangling.txt", "x"));
  // Writing through the link would have created the file it points to.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(read(dir / "dangling.txt"), "x");
}

// The kind of a read's failure is told by its code: the message is for the user.
TEST_F(WholeFileTest, ReadFailuresCarryTheirKind) {
  const std::string small = write("small.txt", "12345");
  struct Case {
    std::string path;
    uint64_t maxBytes;
    ReadFailure failure;
  };
  // The limit is inclusive: five bytes pass with a limit of 5 and are too large with 4. A missing
  // file and a folder are both Other.
  const Case cases[] = {
      {small, 5, ReadFailure::None},
      {small, 4, ReadFailure::TooLarge},
      {dir / "missing", 100, ReadFailure::Other},
      {dir.path(), 100, ReadFailure::Other},
  };
  for (const auto& c : cases) {
    std::string content, error;
    // Starts as a failure, so the successful case passes only if the call itself sets None.
    ReadFailure failure = ReadFailure::Other;
    EXPECT_EQ(readWholeFile(c.path, content, &error, c.maxBytes, &failure), c.failure == ReadFailure::None) << c.path;
    EXPECT_EQ(failure, c.failure) << c.path << " " << c.maxBytes;
    EXPECT_EQ(error.empty(), c.failure == ReadFailure::None) << error;
  }
}

TEST(FileSystem, MakeDirsWriteAndRead) {
  testing::TempDir dir;
  std::string deep = dir / "a/b/c";
  ASSERT_TRUE(makeDirs(deep));
  ASSERT_TRUE(makeDirs(deep));  // existing is fine
  struct stat st {};
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~umask(022));
  std::string file = deep + "/f.txt";
  // The length is given because of the zero byte in the middle, which has to survive the way out
  // and back.
  ASSERT_TRUE(writeWholeFile(file, std::string("a\0b", 3)));
  std::string back;
  ASSERT_TRUE(readWholeFile(file, back));
  EXPECT_EQ(back, std::string("a\0b", 3));
  std::string error;
  // A plain file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_FALSE(makeDirs(file + "/sub", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(readWholeFile(dir / "missing", back, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(PathNames, Table) {
  struct Case {
    const char* path;
    const char* base;
    const char* ext;
    const char* stem;
  };
  // The extension starts at the last dot of the base name, so a dot in a folder name does not
  // count. Stem and extension together give the base name in every row; for ".srt" the stem is
  // empty.
  const Case cases[] = {
      {"/a/b/Movie.Part1.CHS.srt", "Movie.Part1.CHS.srt", ".srt", "Movie.Part1.CHS"},
      {"/a.b/noext", "noext", "", "noext"},
      // "\\" is part of a name on POSIX.
      {"/subs/a\\b.v1\\Movie", "a\\b.v1\\Movie", ".v1\\Movie", "a\\b"},
      {".srt", ".srt", ".srt", ""},
      {"dir/", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(extensionOf(c.path), c.ext) << c.path;
    EXPECT_EQ(stemOf(c.path), c.stem) << c.path;
  }
  EXPECT_EQ(dirName("/a/b/c.ass"), "/a/b");
  // A name without a slash gives an empty folder, not ".".
  EXPECT_EQ(dirName("c.ass"), "");
  EXPECT_EQ(joinPath("/out", "x.mkv"), "/out/x.mkv");
  EXPECT_EQ(joinPath("/out/", "x.mkv"), "/out/x.mkv");
  EXPECT_EQ(toLowerAscii("Movie.MKV"), "movie.mkv");
}

TEST(LastBytes, CutsByBytes) {
  EXPECT_EQ(lastBytes("abcdef", 3), "def");
  EXPECT_EQ(lastBytes("ab", 3), "ab");
  // The character has three bytes, and the cut goes through it: the result is no longer valid
  // UTF-8, which whoever shows it has to expect.
  EXPECT_EQ(lastBytes("中", 2), "\xb8\xad");
}

}  // namespace
}  // namespace corvane
