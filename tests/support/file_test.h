#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

// A scratch folder with files written and read by the product's own whole-file calls.
class FileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir / name;
    EXPECT_TRUE(writeWholeFile(path, content));
    return path;
  }
  static std::string read(const std::string& path) {
    std::string content;
    EXPECT_TRUE(readWholeFile(path, content)) << path;
    return content;
  }
  // The names in the folder, hidden temporary files included.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.insert(e.path().filename().string());
    return out;
  }
  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  TempDir dir;
};

}  // namespace corvane::testing
