#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Keeps a host's calls inside the folders it was given (the server's roots).
namespace corvane {

struct PathRootsConfig {
  std::vector<std::string> roots, readonlyRoots;
  // A link inside a root that points outside every root is followed instead of refused.
  bool followExternalLinks = false;
};

enum class PathAccess { Read, Write };

// The roots, each resolved once when the gate is made. Immutable, so one gate serves
// every thread.
class PathGate {
 public:
  struct Root {
    std::string given;     // as configured, made absolute and tidied
    std::string resolved;  // its real path
    bool readOnly = false;
  };

  // Fails with a Chinese line naming the first root that is missing, not a folder or
  // unreadable, or when no root is given.
  static std::optional<PathGate> make(const PathRootsConfig& config, std::string* error);

  // Judges a path for the access: answers its real path (for a name that does not
  // exist yet: the real path of its deepest existing folder plus the plain names
  // after it), or nullopt with the refusal in *error: "不在允许的文件夹内：<path>",
  // or the read-only refusal for a write into a read-only root. Refused: empty,
  // relative, a NUL or control character, a dangling link, a real path outside
  // every root (unless followExternalLinks and the path as given lies inside one).
  std::optional<std::string> judge(std::string_view path, PathAccess access, std::string* error) const;
  std::optional<std::string> judgeRead(std::string_view path, std::string* error) const {
    return judge(path, PathAccess::Read, error);
  }
  std::optional<std::string> judgeWrite(std::string_view path, std::string* error) const {
    return judge(path, PathAccess::Write, error);
  }

  const std::vector<Root>& roots() const { return roots_; }
  bool followsExternalLinks() const { return followExternalLinks_; }

 private:
  std::vector<Root> roots_;
  bool followExternalLinks_ = false;
};

// The refusal of a path outside the roots.
std::string outsideRootsMessage(std::string_view path);
// The refusal of a write into a read-only root.
std::string readOnlyRootMessage(std::string_view path);

// True when path equals folder or lies below it, compared element by element
// ("/media2" is not inside "/media"). Both must be absolute and tidy.
bool pathWithin(std::string_view path, std::string_view folder);

// What a host lets a call do.
struct CallRights {
  std::shared_ptr<const PathGate> gate;  // null: no jail (desktop, cli)
  bool mayUseExtraArgs = true;           // server: admin && allow_extra_args

  // Judges a path through the gate; without a gate every path passes unchanged.
  // The one judging function for paths an operation meets while it runs.
  bool admits(std::string_view path, PathAccess access, std::string* error) const;
};

// Judges the many new files a call names in a few folders (a batch's outputs):
// each folder once, then each name that does not exist yet by its folder's verdict,
// which is what the whole judgement would find. Anything else is judged whole.
class NewFileJudge {
 public:
  explicit NewFileJudge(const CallRights& rights) : rights_(rights) {}
  bool admits(const std::string& path, std::string* error);

 private:
  const CallRights& rights_;
  std::map<std::string, bool, std::less<>> folders_;
};

// The rights of a host that keeps no jail.
const CallRights& unconfinedRights();

}  // namespace corvane
