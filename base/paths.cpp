/*
 * Splits and joins paths purely as text, without asking whether anything exists; only absolutePath
 * looks outside, for the current folder. The extension and stem functions start from baseName, so
 * a dot in a folder name never counts. The two media functions shape a path so that it is taken as
 * a file name.
 */
#include "base/paths.h"

#include "base/system.h"

namespace corvane {

namespace {
// "\\" is an ordinary name character on POSIX; Windows accepts both separators.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
bool isSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr const char* kSeparators = "/";
bool isSeparator(char c) { return c == '/'; }
#endif
}  // namespace

std::string baseName(std::string_view path) {
  size_t pos = path.find_last_of(kSeparators);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string dirName(std::string_view path) {
  size_t pos = path.find_last_of(kSeparators);
  if (pos == std::string_view::npos) return {};
  // Keeps the separator of a root path: "/a" gives "/", where an empty answer would mean no folder
  // at all.
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string extensionOf(std::string_view path) {
  std::string name = baseName(path);
  // A leading dot counts too: ".ass" is all extension and has an empty stem.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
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

std::string absolutePath(std::string_view path) {
  if (isRootedPath(path)) return std::string(path);
  const std::string cwd = currentFolder();
  // Without a known current folder the path stays relative, so the result is not guaranteed to be
  // rooted.
  if (cwd.empty()) return std::string(path);
  return joinPath(cwd, path);
}

std::string mediaPathArg(const std::string& path) {
  if (path.empty() || isRootedPath(path)) return path;
  size_t slash = path.find('/');
  // A colon matters only before the first slash: "a:b.mkv" becomes "./a:b.mkv", while
  // "dir/a:b.mkv" stays as it is. With no slash the whole path is examined.
  std::string_view firstElement = std::string_view(path).substr(0, slash);
  bool readAsOption = path.front() == '-';
  bool readAsProtocol = firstElement.find(':') != std::string_view::npos;
  return readAsOption || readAsProtocol ? "./" + path : path;
}

std::string mediaFileUrl(const std::string& path) { return "file:" + path; }

}  // namespace corvane
