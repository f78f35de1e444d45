/*
 * Answers the file system questions with POSIX calls. The status queries share statusOf, and a
 * failed one returns a default FileStatus, whose kind is Missing. FolderReader keeps a directory
 * stream open and looks names up relative to its descriptor rather than by path.
 */
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace corvane::platform {

namespace {

// Link can come out only when the caller did not follow links. FIFOs, sockets and devices all
// become Other.
FileStatus statusOf(const struct stat& st) {
  FileStatus out;
  if (S_ISREG(st.st_mode)) {
    out.kind = FileKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = FileKind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = FileKind::Link;
  } else {
    out.kind = FileKind::Other;
  }
  out.size = static_cast<int64_t>(st.st_size);
  out.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.modifiedNanos = st.st_mtim.tv_nsec;
  out.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  out.changedNanos = st.st_ctim.tv_nsec;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  return out;
}

}  // namespace

// A link whose target is gone is Missing here, while linkStatus reports it as Link.
FileStatus fileStatus(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return statusOf(st);
}

FileStatus linkStatus(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return statusOf(st);
}

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

bool canEnterFolder(const std::string& path) { return ::access(path.c_str(), R_OK | X_OK) == 0; }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool removeFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool makeLink(const std::string& target, const std::string& linkPath) {
  return ::symlink(target.c_str(), linkPath.c_str()) == 0;
}

bool createTempFile(std::string& pattern, size_t suffixLength) {
  // mkstemps writes the chosen name into the caller's string. For "a.XXXXXX.jpg" the suffix length
  // is 4. The file starts out readable by its owner only, so fchmod widens it, whatever the umask.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffixLength));
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  ::close(fd);
  return true;
}

bool createNewFile(const std::string& path) {
  // O_EXCL makes creation fail when the name is taken, even by a dangling link. The umask can
  // still narrow 0644.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool matchesPattern(const std::string& pattern, const char* name) {
  return ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

struct FolderReader::State {
  DIR* dir = nullptr;
  int fd = -1;
  dirent* entry = nullptr;
};

FolderReader::FolderReader(const std::string& folder) : state_(new State) {
  state_->dir = ::opendir(folder.c_str());
  if (state_->dir != nullptr) state_->fd = ::dirfd(state_->dir);
}

FolderReader::~FolderReader() {
  // closedir also closes the descriptor kept in fd, so that must not be closed separately.
  if (state_->dir != nullptr) ::closedir(state_->dir);
  delete state_;
}

bool FolderReader::opened() const { return state_->dir != nullptr; }

const char* FolderReader::next() {
  // A folder that did not open gives null at once, so a loop over the names simply ends.
  if (state_->dir == nullptr) return nullptr;
  state_->entry = ::readdir(state_->dir);
  return state_->entry != nullptr ? state_->entry->d_name : nullptr;
}

// Some file systems leave d_type unknown, so false does not rule out a regular file; status()
// settles it.
bool FolderReader::plainFile() const { return state_->entry != nullptr && state_->entry->d_type == DT_REG; }

FileStatus FolderReader::status(const char* name, bool followLinks) const {
  struct stat st {};
  if (::fstatat(state_->fd, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return {};
  return statusOf(st);
}

}  // namespace corvane::platform
