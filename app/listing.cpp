/*
 * Lists folders within the rights of a call and words durations and sizes for display. findFiles
 * gives the sorted paths of media files, while listFolder gives the entries a chooser shows,
 * folders first. ListFolder turns those entries into a JSON value and ListFolderText writes the
 * same records straight as text, so a change to a record has to be made in both. The folder itself
 * is taken as already admitted; the rights are applied here to links, which can lead elsewhere,
 * and to the choice of starting folders.
 */
#include "app/listing.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/namekeys.h"
#include "app/records.h"
#include "platform/filesystem.h"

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

std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions,
                                   const CallRights& rights) {
  std::vector<std::string> names;
  platform::FolderReader dir(folder.empty() ? "." : folder);
  // A folder that cannot be opened looks like an empty one to the caller; listFolder tells the two
  // apart.
  if (!dir.opened()) return {};
  while (const char* entry = dir.next()) {
    std::string_view name = entry;
    if (name == "." || name == "..") continue;
    // Symbolic links are judged by what they point to, as a user sees them. Only
    // regular files are media: a FIFO or device would hang or feed the encoder.
    if (!dir.status(entry, true).regular()) continue;
    // Members are lower case with their dot, so the extension is brought to that form first:
    // "B.Ass" is looked up as ".ass".
    if (extensions.count(toLowerAscii(extensionOf(name))) == 0) continue;
    // Only a link can lead out of the folder the call was allowed to read.
    if (rights.gate != nullptr && !dir.plainFile() && !rights.admits(joinPath(folder, name), PathAccess::Read, nullptr)) {
      continue;
    }
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());  // byte order, whatever the file system gives
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(joinPath(folder, name));
  return paths;
}

namespace {

// Cuts a filter's pattern text at each ";" and trims spaces: "*.srt; *.ass;" gives "*.srt" and
// "*.ass". Empty pieces are dropped, so text of nothing but ";" and spaces gives an empty list,
// which listFolder reads as no filter.
std::vector<std::string> splitPatterns(std::string_view patterns) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= patterns.size()) {
    size_t next = patterns.find(';', at);
    if (next == std::string_view::npos) next = patterns.size();
    std::string_view one = patterns.substr(at, next - at);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (!one.empty()) out.emplace_back(one);
    at = next + 1;
  }
  return out;
}

// Holds the sort key beside its entry, so that it is computed once per name and not in every
// comparison.
struct Sortable {
  std::string key;
  FolderEntry entry;
};

}  // namespace

// Answers no value only when the folder cannot be opened; an empty folder, or one where nothing
// matches, gives an empty list. Entries that cannot be shown are left out one by one without an
// error.
std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder, std::string_view patterns,
                                                   const CallRights& rights, std::string* error) {
  platform::FolderReader dir(folder);
  if (!dir.opened()) {
    if (error != nullptr) *error = "无法打开文件夹 " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const auto wanted = splitPatterns(patterns);
  NameSortKeys keys;
  std::vector<Sortable> found;
  while (const char* name = dir.next()) {
    // Hidden names (and "." and "..") stay hidden, as in the desktop's chooser.
    if (name[0] == '.') continue;
    const size_t length = std::strlen(name);
    // The names go out as JSON, which must be UTF-8; appendJsonName copies bytes unchecked and
    // relies on this line.
    if (!g_utf8_validate(name, static_cast<gssize>(length), nullptr)) continue;
    // The entry itself is looked at first, so that a link can be recognised. The second look
    // follows it, and the target's kind, size and time are then reported under the link's name.
    platform::FileStatus st = dir.status(name, false);
    if (!st.exists()) continue;
    if (st.kind == platform::FileKind::Link) {
      st = dir.status(name, true);
      if (!st.exists()) continue;  // dangling
      if (!rights.admits(joinPath(folder, name), PathAccess::Read, nullptr)) continue;
    }
    const bool isFolder = st.folder();
    if (!isFolder && !st.regular()) continue;
    // Folders skip the patterns, so the user can still walk into them while a filter is set.
    if (!isFolder && !wanted.empty()) {
      bool matches = false;
      for (const auto& pattern : wanted) matches = matches || platform::matchesPattern(pattern, name);
      if (!matches) continue;
    }
    // The key starts with "0" for a folder and "1" for a file, so a folder "zoo" comes before a
    // file "abc.srt".
    Sortable one;
    // Case-insensitive in every locale (a service often runs in "C").
    one.key.assign(isFolder ? "0" : "1").append(keys.keyOf(std::string_view(name, length)));
    one.entry.name.assign(name, length);
    one.entry.folder = isFolder;
    one.entry.size = isFolder ? 0 : st.size;
    one.entry.modified = st.modifiedSeconds;
    found.push_back(std::move(one));
  }
  std::sort(found.begin(), found.end(), [](const Sortable& a, const Sortable& b) {
    // Names with equal keys fall back to byte order, so the result does not depend on the order in
    // which the folder was read.
    return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
  });
  std::vector<FolderEntry> out;
  out.reserve(found.size());
  for (auto& one : found) out.push_back(std::move(one.entry));
  return out;
}

// An empty path asks for the starting folders: the gate's roots when the call is confined,
// otherwise the home folder and "/". Their records carry a full path as the name, while entries of
// a listed folder carry the bare name.
nlohmann::json ListFolder(App& app, const std::string& path, const std::string& patterns, const CallRights& rights) {
  auto record = [](const std::string& name, bool folder, int64_t size, int64_t modified) {
    return nlohmann::json{{"name", name}, {"kind", folder ? "folder" : "file"}, {"size", size}, {"modified", modified}};
  };
  // Made an array at once, so that an empty folder answers [] and not null, which means failure.
  nlohmann::json out = nlohmann::json::array();
  if (path.empty()) {
    std::vector<std::string> roots;
    if (rights.gate != nullptr) {
      for (const auto& root : rights.gate->roots()) roots.push_back(root.given);
    } else {
      roots = {g_get_home_dir(), "/"};
    }
    for (const auto& root : roots) {
      const platform::FileStatus st = platform::fileStatus(root);
      // A root that is missing or not a folder is left out instead of failing the whole list.
      if (!st.folder()) continue;
      out.push_back(record(root, true, 0, st.modifiedSeconds));
    }
    return out;
  }
  std::string error;
  auto entries = listFolder(path, patterns, rights, &error);
  if (!entries) {
    app.log("error", error);
    return nullptr;
  }
  for (const auto& entry : *entries) out.push_back(record(entry.name, entry.folder, entry.size, entry.modified));
  return out;
}

namespace {

// Names are valid UTF-8 (listFolder leaves out the rest): only quotes, backslashes and
// control characters are escaped, as the JSON library escapes them.
void appendJsonName(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : name) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // char may be signed, and bytes from 0x80 up would then be negative and pass as control
        // characters; the cast keeps UTF-8 text out of this branch.
        if (static_cast<unsigned char>(c) < 0x20) {
          out.append("\\u00").append(1, kHex[(c >> 4) & 0xf]).append(1, kHex[c & 0xf]);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

// Writes the text directly, without building a JSON value for each entry of a large folder. The
// outcome has to match ListFolder: "null" after a logged failure, "[]" for an empty folder, and
// members in alphabetical order, where any new one must be slotted in.
std::string ListFolderText(App& app, const std::string& path, const std::string& patterns, const CallRights& rights) {
  // The roots are few.
  if (path.empty()) return toJsonText(ListFolder(app, path, patterns, rights));
  std::string error;
  auto entries = listFolder(path, patterns, rights, &error);
  if (!entries) {
    app.log("error", error);
    return "null";
  }
  std::string out;
  // 96 bytes per entry is an estimate that saves reallocations; longer names just make the text
  // grow.
  out.reserve(entries->size() * 96 + 2);
  out += '[';
  for (const auto& entry : *entries) {
    // Only the opening bracket is there before the first entry, so a comma is written from the
    // second on.
    if (out.size() > 1) out += ',';
    // Members in the order the JSON library writes them.
    out.append(entry.folder ? "{\"kind\":\"folder\",\"modified\":" : "{\"kind\":\"file\",\"modified\":");
    out.append(std::to_string(entry.modified)).append(",\"name\":");
    appendJsonName(out, entry.name);
    out.append(",\"size\":").append(std::to_string(entry.size)).append("}");
  }
  out += ']';
  return out;
}

std::string friendlyDuration(double seconds) {
  // Minutes are the largest unit: 3661 gives 61 minutes and a rest of 1, "61 分 1 秒".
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
  // The limits are 2^20 and 2^30 bytes, and a value on a limit takes the larger unit: 1048576
  // prints "1.0 MB". Gigabytes get two decimals: 1610612736 prints "1.50 GB".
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
