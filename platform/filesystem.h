#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the layers above ask of the file system beyond reading and writing whole files:
// a file's kind and stamps, folder listings, links, temporary and exclusive names.
// Failures set errno (the system's reason, mapped on Windows).
namespace corvane::platform {

enum class FileKind { Missing, Regular, Folder, Link, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  long modifiedNanos = 0;
  int64_t changedSeconds = 0;  // the status change (Linux) or the last write (Windows)
  long changedNanos = 0;
  // Together they name one file: the same file under two names answers the same pair.
  uint64_t device = 0;
  uint64_t inode = 0;

  bool exists() const { return kind != FileKind::Missing; }
  bool regular() const { return kind == FileKind::Regular; }
  bool folder() const { return kind == FileKind::Folder; }
};

// Symbolic links followed; Missing (errno set) when the path cannot be looked at.
FileStatus fileStatus(const std::string& path);
// The link itself rather than what it points to.
FileStatus linkStatus(const std::string& path);

// The absolute path with every link resolved; empty (errno set) when something on the
// way does not exist.
std::optional<std::string> realPath(const std::string& path);
// Whether this user may list the folder and reach what is inside it.
bool canEnterFolder(const std::string& path);

bool removeFile(const std::string& path);
bool removeFolder(const std::string& path);  // an empty one
// A link at linkPath to target (on Windows, where links need rights a user rarely has,
// a hard link, else a copy).
bool makeLink(const std::string& target, const std::string& linkPath);

// Creates a new empty file (0644) under a name nobody holds: pattern ends with
// "XXXXXX" followed by suffixLength characters; the X are replaced in pattern.
bool createTempFile(std::string& pattern, size_t suffixLength);
// Creates path as a new empty file (0644), never through a link; EEXIST when taken.
bool createNewFile(const std::string& path);

// Whether name matches a pattern of "*" and "?" (and "[...]" on Linux), letters in any case.
bool matchesPattern(const std::string& pattern, const char* name);

// Standard output is a terminal (not a pipe or file).
bool stdoutIsTerminal();

// The names in a folder, "." and ".." included, in the order the system gives them.
class FolderReader {
 public:
  explicit FolderReader(const std::string& folder);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // False (errno set) when the folder could not be opened.
  bool opened() const;
  // The next name, or null at the end; valid until the next call.
  const char* next();
  // The current entry is known, without a look, to be a regular file and no link.
  bool plainFile() const;
  // The status of a name in this folder.
  FileStatus status(const char* name, bool followLinks) const;

 private:
  struct State;
  State* state_;
};

}  // namespace corvane::platform
