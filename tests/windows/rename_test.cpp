/*
 * Tests a rename that refuses to overwrite, using real files with Chinese characters and blanks in
 * their names. One source file is first moved onto a taken name, then onto a free one, so the
 * second step depends on the first leaving it in place.
 */
#include "platform/rename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before any
// rename.
void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string utf8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The output's final move: a taken name is refused with both files untouched.
TEST(RenameNoReplace, RefusesATakenName) {
  const fs::path dir = fs::temp_directory_path() / fs::path(u8"corvane 改名 测试");
  // The folder name is fixed, so leftovers of an interrupted run are cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path from = dir / fs::path(u8"新.mkv.part"), taken = dir / fs::path(u8"第 1 集.mkv"),
                 free = dir / fs::path(u8"第 1 集 (2).mkv");
  put(from, "new bytes");
  put(taken, "old bytes");
  // The error code is the return value, with 0 for success.
  EXPECT_EQ(renameNoReplace(utf8(from), utf8(taken)), EEXIST);
  EXPECT_EQ(slurp(taken), "old bytes");
  EXPECT_EQ(slurp(from), "new bytes");
  EXPECT_EQ(renameNoReplace(utf8(from), utf8(free)), 0);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(slurp(free), "new bytes");
  EXPECT_EQ(renameNoReplace(utf8(dir / "missing"), utf8(dir / "other")), ENOENT);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::platform
