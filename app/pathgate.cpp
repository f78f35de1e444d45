/*
 * Decides whether a path may be read or written under a set of configured root folders.
 * PathGate::make resolves and checks the roots once; judge then resolves a path through its links,
 * even one that does not exist yet, and looks for the root it lies in. CallRights::admits asks the
 * gate, or admits everything when there is none. NewFileJudge sits on top and keeps one verdict
 * per folder, so that many new names in the same folder need only one full judgement.
 */
#include "app/pathgate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/filesystem.h"

namespace corvane {

namespace {

// The result is false in every case, so a bool function can refuse in one statement. A null error
// drops the reason.
bool fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

bool holdsControl(std::string_view path) {
  // unsigned char matters: where char is signed, the bytes of a UTF-8 name would be negative and
  // count as below 0x20.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// "/a//./b/" gives "a" and "b". ".." is kept, because where it leads depends on links. The views
// point into path, which must outlive them.
std::vector<std::string_view> elementsOf(std::string_view path) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    std::string_view element = path.substr(at, next - at);
    if (!element.empty() && element != ".") out.push_back(element);
    at = next + 1;
  }
  return out;
}

std::string joinElements(const std::vector<std::string_view>& elements, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append("/").append(elements[i]);
  // No elements means the root folder itself, not an empty path.
  return out.empty() ? std::string("/") : out;
}

std::optional<std::string> realPathOf(const std::string& path) {
  return platform::realPath(path);
}

// An absolute path without empty or "." elements; ".." is taken away lexically
// (only for configured roots, which are trusted).
std::string tidyRoot(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view element : elementsOf(path)) {
    if (element == "..") {
      // A ".." at the top is dropped, as the system does: "/../a" gives "/a".
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(element);
    }
  }
  return joinElements(kept, kept.size());
}

// The real path of an absolute path that may not exist yet: the deepest existing
// ancestor resolved, followed by the plain names that do not exist. Null for a
// dangling link on the way, or a ".." among the names that do not exist.
std::optional<std::string> resolveMaybeMissing(const std::string& path) {
  if (auto whole = realPathOf(path)) return whole;
  const auto elements = elementsOf(path);
  // Counts the leading elements that exist. For "/m/a/new/x.srt" with only "/m/a" present it ends
  // at 2; the real path of "/m/a" is then extended by "new" and "x.srt".
  size_t existing = elements.size();
  platform::FileStatus st;
  while (existing > 0 && !(st = platform::linkStatus(joinElements(elements, existing))).exists()) --existing;
  const std::string prefix = joinElements(elements, existing);
  // linkStatus looks at the link itself, so a link without a target ends the walk above. Taken for
  // a plain name, it would hide that a write through it lands at its target.
  if (existing > 0 && st.kind == platform::FileKind::Link) {
    if (!platform::fileStatus(prefix).exists()) return std::nullopt;  // dangling
  }
  auto real = realPathOf(prefix);
  if (!real) return std::nullopt;
  std::string out = *real;
  for (size_t i = existing; i < elements.size(); ++i) {
    // Nothing exists yet that ".." could go up from, so its meaning cannot be settled.
    if (elements[i] == "..") return std::nullopt;
    // The real path "/" already ends in a slash; every other one needs it added.
    if (out.back() != '/') out += '/';
    out.append(elements[i]);
  }
  return out;
}

}  // namespace

std::string outsideRootsMessage(std::string_view path) { return "不在允许的文件夹内：" + std::string(path); }

std::string readOnlyRootMessage(std::string_view path) { return "只读文件夹，不能写入：" + std::string(path); }

bool pathWithin(std::string_view path, std::string_view folder) {
  // "/" needs its own case: the test for a slash after the folder would look at the "a" of "/a"
  // and fail.
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // The slash keeps "/media2/x" out of "/media", while "/media" itself and "/media/x" lie within.
  // folder must therefore come without a trailing slash.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::optional<PathGate> PathGate::make(const PathRootsConfig& config, std::string* error) {
  PathGate gate;
  gate.followExternalLinks_ = config.followExternalLinks;
  auto addRoots = [&](const std::vector<std::string>& list, bool readOnly) {
    for (const std::string& given : list) {
      if (given.empty() || given.front() != '/' || holdsControl(given)) {
        return fail(error, "根文件夹必须是绝对路径：" + given);
      }
      auto real = realPathOf(given);
      if (!real) return fail(error, "根文件夹不存在或无法访问：" + given + "（" + std::strerror(errno) + "）");
      if (!platform::fileStatus(*real).folder()) return fail(error, "根文件夹不是文件夹：" + given);
      if (!platform::canEnterFolder(*real)) return fail(error, "无法读取根文件夹：" + given);
      // Keeps the configured spelling with its links unresolved, next to the real path; judge
      // compares with it when external links may be followed.
      std::string tidy = tidyRoot(given);
      bool merged = false;
      for (Root& root : gate.roots_) {
        // Listed among both kinds: read-only wins.
        if (root.resolved == *real) {
          root.readOnly = root.readOnly || readOnly;
          merged = true;
        }
      }
      if (!merged) gate.roots_.push_back(Root{std::move(tidy), std::move(*real), readOnly});
    }
    return true;
  };
  if (!addRoots(config.roots, false) || !addRoots(config.readonlyRoots, true)) return std::nullopt;
  if (gate.roots_.empty()) {
    fail(error, "没有配置允许的文件夹（roots）");
    return std::nullopt;
  }
  return gate;
}

std::optional<std::string> PathGate::judge(std::string_view path, PathAccess access, std::string* error) const {
  auto refuse = [&] {
    fail(error, outsideRootsMessage(path));
    return std::nullopt;
  };
  if (path.empty() || path.front() != '/' || holdsControl(path)) return refuse();
  auto real = resolveMaybeMissing(std::string(path));
  if (!real) return refuse();
  // The most specific root decides, so a read-only root inside a writable one holds.
  const Root* within = nullptr;
  auto consider = [&](const std::string& candidate, const Root& root) {
    // With "/m" writable and "/m/ro" read-only, "/m/ro/x" lies in both; the longer "/m/ro" wins
    // and a write is refused. The order of the roots does not matter.
    if (pathWithin(candidate, root.resolved) && (within == nullptr || root.resolved.size() > within->resolved.size())) {
      within = &root;
    }
  };
  for (const Root& root : roots_) consider(*real, root);
  if (within == nullptr && followExternalLinks_) {
    // The path as given must lie inside a root; ".." would make that reading ambiguous.
    const auto elements = elementsOf(path);
    bool plain = true;
    for (std::string_view element : elements) plain = plain && element != "..";
    if (plain) {
      const std::string given = joinElements(elements, elements.size());
      for (const Root& root : roots_) {
        if (pathWithin(given, root.given) || pathWithin(given, root.resolved)) {
          // Here length does not count: a read-only match replaces a writable one and is never
          // replaced by one, so a write needs every matching root to be writable.
          if (within == nullptr || root.readOnly) within = &root;
        }
      }
    }
  }
  if (within == nullptr) return refuse();
  if (access == PathAccess::Write && within->readOnly) {
    fail(error, readOnlyRootMessage(path));
    return std::nullopt;
  }
  // The resolved path, not the one given. With followExternalLinks_ it may lie outside every root.
  return real;
}

bool CallRights::admits(std::string_view path, PathAccess access, std::string* error) const {
  return gate == nullptr || gate->judge(path, access, error).has_value();
}

bool NewFileJudge::admits(const std::string& path, std::string* error) {
  if (rights_.gate == nullptr) return true;
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(slash + 1);
  // errno is read straight after linkStatus, before another call can change it; ENOENT tells a
  // missing name from one that could not be looked at. slash > 0 sends names directly under "/" to
  // the full judgement, as their folder part would be empty.
  const bool fresh = slash != std::string::npos && slash > 0 && !name.empty() && name != "." && name != ".." &&
                     !holdsControl(name) && !platform::linkStatus(path).exists() && errno == ENOENT;
  if (!fresh) return rights_.admits(path, PathAccess::Write, error);
  // A new plain name resolves to its folder's real path plus the name, so the folder's verdict
  // holds for it: after "/m/out/1.srt", "/m/out/2.srt" finds the answer stored under "/m/out".
  auto [folder, added] = folders_.try_emplace(path.substr(0, slash), false);
  if (added) folder->second = rights_.admits(folder->first, PathAccess::Write, nullptr);
  // A refused folder: judged whole, for the refusal that names this path.
  return folder->second || rights_.admits(path, PathAccess::Write, error);
}

const CallRights& unconfinedRights() {
  // Static because CallArgs keeps a reference to it when its creator passes no rights.
  static const CallRights rights;
  return rights;
}

}  // namespace corvane
