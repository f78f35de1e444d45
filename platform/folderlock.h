#pragma once

#include <memory>
#include <string>

// An advisory lock that keeps two batches (in one process or in several) off the
// same folder. The lock file lives outside the user's folders and is named after
// the folder's device and inode, so every path that reaches the folder shares it.
namespace corvane::platform {

class FolderLock {
 public:
  enum class Outcome { Locked, Busy, Unavailable };

  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock without waiting. Busy when another holder has it; Unavailable
  // (with the reason) when the folder or the lock file cannot be reached.
  static std::unique_ptr<FolderLock> tryLock(const std::string& folder, Outcome& outcome, std::string* error);

  // The folder that holds the lock files: $XDG_RUNTIME_DIR/corvane, or the user's
  // cache folder's corvane/locks when that is unset (on Windows: the local application
  // data folder's Corvane\locks).
  static std::string lockFolder();

 private:
#ifdef _WIN32
  explicit FolderLock(void* handle) : handle_(handle) {}
  void* handle_;  // the lock file, opened for us alone
#else
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
#endif
};

}  // namespace corvane::platform
