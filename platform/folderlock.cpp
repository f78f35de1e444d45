#include "platform/folderlock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::platform {

FolderLock::~FolderLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

std::string FolderLock::lockFolder() {
  // Read every time: the runtime folder may be set or changed after start.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/corvane";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/corvane/locks";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/corvane/locks";
  return std::string(g_get_user_cache_dir()) + "/corvane/locks";
}

std::unique_ptr<FolderLock> FolderLock::tryLock(const std::string& folder, Outcome& outcome, std::string* error) {
  outcome = Outcome::Unavailable;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (error != nullptr) *error = std::strerror(errno);
    return nullptr;
  }
  const std::string dir = lockFolder();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    if (error != nullptr) *error = dir + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string path = dir + "/folder-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
                           std::to_string(static_cast<unsigned long long>(st.st_ino)) + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // flock belongs to the open file description, so two batches of one process
  // exclude each other as two processes do.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
      outcome = Outcome::Busy;
    } else if (error != nullptr) {
      *error = path + ": " + std::strerror(e);
    }
    return nullptr;
  }
  outcome = Outcome::Locked;
  return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

}  // namespace corvane::platform
