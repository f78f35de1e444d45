#include "app/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace corvane {

const ExtensionSet& videoExtensions() {
  static const ExtensionSet set{".mkv", ".mp4", ".avi", ".mov", ".wmv", ".flv"};
  return set;
}

const ExtensionSet& subtitleExtensions() {
  static const ExtensionSet set{".srt", ".ass", ".ssa", ".vtt", ".sub"};
  return set;
}

const ExtensionSet& fontExtensions() {
  static const ExtensionSet set{".ttf", ".otf", ".ttc"};
  return set;
}

namespace {
// Built when the program starts, before any thread exists.
[[maybe_unused]] const bool kSetsBuilt = (videoExtensions(), subtitleExtensions(), fontExtensions(), true);
}  // namespace

std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  int dirFd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Symbolic links are judged by what they point to, as a user sees them. Only
    // regular files are media: a FIFO or device would hang or feed the encoder.
    struct stat st {};
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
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
  if (bytes < (int64_t{1} << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f KB", b / 1024.0);
  } else if (bytes < (int64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f MB", b / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", b / 1073741824.0);
  }
  return buf;
}

}  // namespace corvane
