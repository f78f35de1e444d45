/*
 * Runs the folder lock, the move to the recycle bin and the known-folder lookup against the real
 * system. Files are made in a temporary folder that each test owns, and results are read back from
 * disk rather than taken from return values alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/folderlock.h"
#include "platform/trash.h"
#include "platform/userfolders.h"
#include "tests/windows/native/support.h"

namespace corvane::platform {
namespace {

using testing::exists;
using testing::readWholeFile;
using testing::writeWholeFile;

TEST(WindowsFiles, OneBatchPerFolder) {
  testing::WinTempDir dir;
  FolderLock::Outcome outcome;
  std::string error;
  // The returned object is the lock: it must stay in a variable, since destroying it lets the
  // folder go.
  auto first = FolderLock::tryLock(dir.path(), outcome, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(outcome, FolderLock::Outcome::Locked);
  // Another spelling of the same folder meets the same lock.
  EXPECT_EQ(FolderLock::tryLock(dir.path() + "\\", outcome, &error), nullptr);
  EXPECT_EQ(outcome, FolderLock::Outcome::Busy);
  first.reset();
  // Succeeds only because the reset above released the lock. This result is a temporary, so its
  // own lock ends with the statement.
  EXPECT_NE(FolderLock::tryLock(dir.path(), outcome, &error), nullptr);
  EXPECT_EQ(FolderLock::tryLock(dir.path() + "\\missing", outcome, &error), nullptr);
  // A folder that can't be locked is told apart from one that is already held, and comes with an
  // error text.
  EXPECT_EQ(outcome, FolderLock::Outcome::Unavailable);
  EXPECT_FALSE(error.empty());
}

// The file leaves its folder for the recycle bin with its bytes intact. Under Wine
// the recycle bin is the desktop's trash, which the runner names in
// CORVANE_TEST_TRASH_FILES.
TEST(WindowsFiles, RecycleBinKeepsTheBytes) {
  testing::WinTempDir dir;
  // The tick count keeps the name apart from files that earlier runs left in the trash, where it
  // is looked up by name.
  const std::string name = "回收 测试 " + std::to_string(GetTickCount64()) + ".srt";
  const std::string path = dir.path() + "\\" + name;
  const std::string bytes = "1\r\n00:00:01,000 --> 00:00:02,000\r\n字幕\r\n";
  writeWholeFile(path, bytes);
  // A neighbour that must survive, showing that only the given path is moved.
  writeWholeFile(dir.path() + "\\stays.srt", "stays");
  std::string error;
  ASSERT_TRUE(moveToTrash(path, &error)) << error;
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(readWholeFile(dir.path() + "\\stays.srt"), "stays");
  // Without the variable the bytes in the trash are not compared; the other checks still run.
  if (const char* trash = std::getenv("CORVANE_TEST_TRASH_FILES")) {
    EXPECT_EQ(readWholeFile(std::string(trash) + "\\" + name), bytes);
  }
  EXPECT_FALSE(moveToTrash(dir.path() + "\\missing.srt", &error));
}

TEST(WindowsFiles, KnownFolders) {
  for (auto which : {UserFolder::Home, UserFolder::LocalAppData, UserFolder::Documents}) {
    const std::string path = userFolder(which);
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(exists(path)) << path;
  }
  EXPECT_EQ(FolderLock::lockFolder(), userFolder(UserFolder::LocalAppData) + "\\Corvane\\locks");
}

}  // namespace
}  // namespace corvane::platform
