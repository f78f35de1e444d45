#pragma once

#include <string>

#include "platform/win32.h"

namespace corvane::testing {

// This test program's own path: the process tests start it as their child.
std::string selfPath();

// A fresh folder under the system's temporary folder, removed with everything in it
// at the end; its name holds Chinese characters and blanks.
class WinTempDir {
 public:
  WinTempDir();
  ~WinTempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

}  // namespace corvane::testing
