/*
 * Reads and writes whole files through POSIX calls, putting the reason for a failure into an
 * optional error string. Reading opens the path once, checks on the descriptor that it is a
 * regular file, then loops to the end or to a byte ceiling. Writing fills a hidden file beside the
 * target, flushes it, asks beforeRename, closes it, renames it over the target and flushes the
 * folder. The two-step variant ends after the close and leaves the rename and the folder flush to
 * its caller.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"

namespace corvane {

namespace {

bool fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

// Reads errno at the moment of the call, so it belongs right after the failing system call, before
// a cleanup call can change it.
std::string systemReason(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool makeDirs(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    if (error != nullptr) *error = "mkdir : no such file or directory";
    return false;
  }
  std::string partial;
  size_t pos = 0;
  // Creates one prefix per round: "/a/b" gives an empty prefix (skipped), then "/a", then "/a/b";
  // pos is then 5, past the size of 4, which ends the loop.
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    partial = folder.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;  // leading "/"
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error != nullptr) *error = "mkdir " + partial + ": " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves
  // that a folder stands there.
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error != nullptr) *error = "mkdir " + folder + ": not a directory";
    return false;
  }
  return true;
}

std::string notRegularFileMessage(const std::string& path) { return "不是普通文件: " + path; }

bool checkRegularFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(error, systemReason("stat", path));
  if (!S_ISREG(st.st_mode)) return fail(error, notRegularFileMessage(path));
  return true;
}

int openRegularFile(const std::string& path, std::string* error) {
  // O_NONBLOCK keeps the open of a FIFO without writer from waiting forever.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    fail(error, systemReason("open", path));
    return -1;
  }
  // Asking the descriptor rather than the path checks the very file that was opened, even if the
  // name has since been given to another.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    fail(error, systemReason("stat", path));
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    fail(error, notRegularFileMessage(path));
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int64_t openFileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Returns the bytes read, possibly fewer than size, 0 at the end of the file and -1 on an error; a
// read interrupted by a signal is retried.
std::ptrdiff_t readFileSome(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void closeFile(int fd) { close(fd); }

bool readWholeFile(const std::string& path, std::string& content, std::string* error, uint64_t maxBytes,
                   ReadFailure* failure) {
  content.clear();
  // Preset so that the early returns need not set it; only the size ceiling and success overwrite
  // it.
  if (failure != nullptr) *failure = ReadFailure::Other;
  auto tooLarge = [&] {
    if (failure != nullptr) *failure = ReadFailure::TooLarge;
    return fail(error, "read " + path + ": file too large");
  };
  int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    close(fd);
    return tooLarge();
  }
  // The reported size only saves reallocations; the loop below reads until read() returns 0,
  // whatever the size said.
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(error, systemReason("read", path));
      close(fd);
      return false;
    }
    if (n == 0) break;
    // A file that grows while read is held to the ceiling as well.
    if (content.size() + static_cast<uint64_t>(n) > maxBytes) {
      close(fd);
      content.clear();
      return tooLarge();
    }
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (failure != nullptr) *failure = ReadFailure::None;
  return true;
}

const FileWriter& defaultFileWriter() {
  static const FileWriter writer;
  return writer;
}

namespace {

void syncFolder(const std::string& folder) {
  // A new name is durable once the folder itself is flushed.
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

std::string folderOf(const std::string& path) {
  const std::string parent = dirName(path);
  return parent.empty() ? std::string(".") : parent;
}

// Writes content to a fresh hidden file beside path, flushed to disk; its name goes to
// temp. On failure nothing is left behind.
bool writeTemp(const std::string& path, std::string_view content, mode_t mode, bool keepMode,
               const std::function<bool()>& beforeRename, std::string& temp, std::string* error) {
  const std::string folder = folderOf(path);
  // A hidden name next to the target, so the rename never crosses file systems.
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  // O_EXCL makes open fail with EEXIST instead of reusing an existing file. Only that error is
  // retried, up to 100 times, and the counter changes the name on each try.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char tag[64];
    auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::snprintf(tag, sizeof tag, ".%ld.%u.%llx.tmp", static_cast<long>(getpid()), counter.fetch_add(1),
                  now & 0xffffffULL);
    std::string name = ".";
    name += baseName(path);
    name += tag;
    temp = joinPath(folder, name);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return fail(error, systemReason("open", path));
  }
  if (fd < 0) return fail(error, systemReason("open", path));
  // The caller's argument is built before this body runs, so the message holds the errno of the
  // failed step, not that of close or unlink.
  auto abandon = [&](std::string why) {
    close(fd);
    unlink(temp.c_str());
    return fail(error, std::move(why));
  };
  // The umask does not narrow the bits of a file that is replaced.
  if (keepMode && fchmod(fd, mode) != 0) return abandon(systemReason("chmod", path));
  size_t done = 0;
  // write() may take only part of the data: if 4 of 10 bytes are taken, the next round starts at
  // byte 4 with 6 left.
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(systemReason("write", path));
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return abandon(systemReason("fsync", path));
  // Last chance to cancel, asked once the data is on disk. A false answer removes the temporary
  // file and leaves the target as it was.
  if (beforeRename && !beforeRename()) return abandon(systemReason("write", path));
  if (close(fd) != 0) {
    unlink(temp.c_str());
    return fail(error, systemReason("close", path));
  }
  return true;
}

}  // namespace

bool writeWholeFile(const std::string& path, std::string_view content, std::string* error,
                    const std::function<bool()>& beforeRename) {
  if (path.empty()) return fail(error, "open : No such file or directory");
  // What stands at the target decides the new file's permission bits.
  mode_t mode = 0644;
  bool keepMode = false;
  struct stat st {};
  // lstat sees a link itself, so a link to a regular file passes on that file's bits, while a
  // dangling one leaves 0644. The later rename replaces the link, not the file it points to.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
      keepMode = true;
    } else if (S_ISLNK(st.st_mode)) {
      struct stat to {};
      if (stat(path.c_str(), &to) == 0 && S_ISREG(to.st_mode)) {
        mode = to.st_mode & 07777;
        keepMode = true;
      }
    } else {
      return fail(error, notRegularFileMessage(path));
    }
  }
  std::string temp;
  if (!writeTemp(path, content, mode, keepMode, beforeRename, temp, error)) return false;
  // The rename is atomic: a reader opening the path finds either the old content or the new, not a
  // half-written file.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = systemReason("rename", path);
    unlink(temp.c_str());
    return fail(error, why);
  }
  syncFolder(folderOf(path));
  return true;
}

// Puts the number before the extension: with ".srt" as extension, "film.srt" and 2 give "film
// (2).srt". For n of 1 or less the path comes back unchanged; whether the result exists is not
// checked.
std::string numberedPath(const std::string& path, int n) {
  if (n <= 1) return path;
  const std::string name = baseName(path);
  const std::string ext = extensionOf(name);
  const std::string numbered = name.substr(0, name.size() - ext.size()) + " (" + std::to_string(n) + ")" + ext;
  const std::string parent = dirName(path);
  return parent.empty() ? numbered : joinPath(parent, numbered);
}

std::string makeTempBeside(const std::string& path, std::string* error) {
  const std::string ext = extensionOf(baseName(path));
  std::string temp = joinPath(folderOf(path), "." + stemOf(path) + ".XXXXXX" + ext);
  // mkstemps overwrites the six X's inside temp and creates the file; the length argument tells it
  // how much suffix follows them. The empty file stays, holding the name for the caller.
  const int fd = ::mkstemps(temp.data(), static_cast<int>(ext.size()));
  if (fd < 0) {
    fail(error, systemReason("open", path));
    return {};
  }
  // mkstemps makes 0600; a result is an ordinary file of the user's (the umask is left
  // alone: changing it to read it would race with other threads).
  fchmod(fd, 0644);
  close(fd);
  return temp;
}

// Does not look at what stands at path, so the new file gets 0644 narrowed by the umask. temp must
// not be null.
bool writeTempBeside(const std::string& path, std::string_view content, std::string* temp, std::string* error,
                     const std::function<bool()>& beforeRename) {
  if (path.empty()) return fail(error, "open : No such file or directory");
  return writeTemp(path, content, 0644, false, beforeRename, *temp, error);
}

void syncFolderOf(const std::string& path) { syncFolder(folderOf(path)); }

}  // namespace corvane
