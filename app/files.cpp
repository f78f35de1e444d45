/*
 * Lists the files of a folder by extension, takes paths apart, words durations and sizes for
 * display, and reads or writes whole files. findFiles leans on the name helpers: extensionOf and
 * toLowerAscii decide what is kept, and joinPath builds the result. extensionOf and stemOf cut the
 * base name at the same dot, so stem plus extension always gives the base name back. The file
 * functions answer false on failure and fill the error text only when the caller passed a place
 * for it.
 */
#include "app/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace corvane {

const ExtensionSet& videoExtensions() {
  static const ExtensionSet set{".mkv", ".mp4", ".avi", ".mov", ".wmv", ".flv"};
  return set;
}

const ExtensionSet& subtitleExtensions() {
  static const ExtensionSet set{".srt", ".ass", ".ssa", ".sub"};
  return set;
}

const ExtensionSet& fontExtensions() {
  static const ExtensionSet set{".ttf", ".otf", ".ttc"};
  return set;
}

namespace {
// Built when the program starts, before any thread exists.
[[maybe_unused]] const bool kSetsBuilt = (videoExtensions(), subtitleExtensions(), fontExtensions(), true);

// "\\" is an ordinary name character on POSIX; Windows accepts both separators.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
bool isSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr const char* kSeparators = "/";
bool isSeparator(char c) { return c == '/'; }
#endif
}  // namespace

std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions) {
  std::vector<std::string> names;
  // Empty text means the current directory; joinPath then returns the bare names, which are still
  // valid relative paths.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  // This descriptor belongs to the stream and is released by closedir, so it must not be closed
  // separately.
  int dirFd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Symbolic links are judged by what they point to, as a user sees them.
    struct stat st {};
    // Flag 0 follows links, so a dangling link fails here and is skipped.
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    // The sets hold lower-case members, so "A.MKV" is found as ".mkv". A name without a dot gives
    // empty text, which is in none of the three sets above.
    if (extensions.count(toLowerAscii(extensionOf(name))) == 0) continue;
    names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());  // byte order, whatever the file system gives
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(joinPath(folder, name));
  return paths;
}

std::string friendlyDuration(double seconds) {
  // 59.9 gives 59 and prints "59 秒"; 120 prints "2 分钟"; 125.7 gives 125, so 2 minutes and a rest
  // of 5, "2 分 5 秒".
  long long s = static_cast<long long>(seconds);  // fraction dropped toward zero
  char buf[64];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%lld 秒", s);
  } else {
    long long minutes = s / 60;
    long long rest = s - minutes * 60;
    if (rest == 0) {
      std::snprintf(buf, sizeof buf, "%lld 分钟", minutes);
    } else {
      std::snprintf(buf, sizeof buf, "%lld 分 %lld 秒", minutes, rest);
    }
  }
  return buf;
}

std::string friendlyFileSize(int64_t bytes) {
  char buf[64];
  const double b = static_cast<double>(bytes);
  // The unit is chosen from the exact byte count. There is no plain byte unit: 0 prints "0.0 KB"
  // and 1536 prints "1.5 KB".
  if (bytes < (int64_t{1} << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f KB", b / 1024.0);
  } else if (bytes < (int64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f MB", b / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", b / 1073741824.0);
  }
  return buf;
}

std::string baseName(std::string_view path) {
  size_t pos = path.find_last_of(kSeparators);
  // A path ending in a separator has an empty last element: "a/b/" gives empty text.
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string dirName(std::string_view path) {
  size_t pos = path.find_last_of(kSeparators);
  if (pos == std::string_view::npos) return {};
  // The separator is kept here because it is the root itself: "/x" gives "/", while "/a/b" gives
  // "/a" and "x" gives empty text.
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string extensionOf(std::string_view path) {
  std::string name = baseName(path);
  // Searching the base name keeps dots of folders out: "a.b/c" has no extension. "x.tar.gz" gives
  // ".gz", and a name like ".srt" is all extension with an empty stem.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string stemOf(std::string_view path) {
  std::string name = baseName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!isSeparator(out.back())) out += '/';
  out += name;
  return out;
}

bool makeDirs(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    if (error != nullptr) *error = "mkdir : no such file or directory";
    return false;
  }
  std::string partial;
  size_t pos = 0;
  // Each round creates one longer prefix: "a/b" makes "a", then "a/b". At the last element next is
  // the full length, so pos passes the end and the loop stops. A doubled or trailing "/" only
  // repeats a folder that exists by then.
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    partial = folder.substr(0, next);
    pos = next + 1;
    if (partial.empty()) continue;  // leading "/"
    // An existing name is no error, which also lets two callers create the same tree at once.
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error != nullptr) *error = "mkdir " + partial + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  // EEXIST is also reported when a plain file has the name, so only this check proves that the
  // result is a folder.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error != nullptr) *error = "mkdir " + folder + ": not a directory";
    return false;
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& content, std::string* error) {
  content.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX, so it is caught here to give a clear error.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    if (error != nullptr) *error = "read " + path + ": is a directory";
    return false;
  }
  // The size only saves reallocations; the loop below reads to the end of the file, even when the
  // reported size is 0 or the file grows.
  if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR) continue;
      if (error != nullptr) *error = "read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool writeWholeFile(const std::string& path, std::string_view content, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so done marks where the next round goes on. Empty
  // content skips the loop and leaves an empty file.
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = "write " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems, such as NFS, report a failed write only on close, so success is not claimed
  // before it.
  if (close(fd) != 0) {
    if (error != nullptr) *error = "close " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string lastBytes(std::string_view text, size_t n) {
  // The length test comes first because size minus n would wrap around for a shorter text.
  return std::string(text.size() <= n ? text : text.substr(text.size() - n));
}

}  // namespace corvane
