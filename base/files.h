#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Whole-file reading and writing and folder creation. Failures answer false with the
// system's reason in *error (when given).
namespace corvane {

// Creates a folder with all missing parents (0755).
bool makeDirs(const std::string& folder, std::string* error = nullptr);

// The message for a path that names something other than a regular file.
std::string notRegularFileMessage(const std::string& path);

// True when path (symbolic links followed) is a regular file; otherwise false with
// "不是普通文件: <path>" or the system's reason in *error. Never opens the file, so a
// FIFO or device cannot block or feed the caller.
bool checkRegularFile(const std::string& path, std::string* error = nullptr);

// Opens a regular file for reading without ever blocking on a FIFO or device: the open
// does not wait and anything but a regular file is refused ("不是普通文件: <path>").
// Answers the descriptor (blocking again, close-on-exec) or -1.
int openRegularFile(const std::string& path, std::string* error = nullptr);

// The size of an open file, or -1.
int64_t openFileSize(int fd);
// Reads up to size bytes (an interrupted read is retried): the count, 0 at the end, -1
// on an error.
std::ptrdiff_t readFileSome(int fd, void* buffer, size_t size);
void closeFile(int fd);

// What kind of failure a read met, for the callers that decide on it.
enum class ReadFailure { None, TooLarge, Other };

// Reads a whole regular file of at most maxBytes.
bool readWholeFile(const std::string& path, std::string& content, std::string* error = nullptr,
                   uint64_t maxBytes = UINT64_MAX, ReadFailure* failure = nullptr);

// Replaces the file at path with content, all or nothing: the bytes go to a fresh file
// in the same folder, are flushed to disk and renamed over the target only when all is
// written. An existing target keeps its permission bits (a new one gets 0644 less the
// umask); a target that is a symbolic link is replaced, not written through; a target
// that is neither a regular file nor a link (a folder, FIFO, device) is refused. On
// failure the target is untouched and no temporary file remains.
// beforeRename, when given, runs once the temporary file is written and flushed, just
// before the rename; false (with errno set) fails the write there, as a full disk would.
bool writeWholeFile(const std::string& path, std::string_view content, std::string* error = nullptr,
                    const std::function<bool()>& beforeRename = {});

// The n-th name for a new file at path: path itself for n <= 1, else the name with
// " (n)" before its extension ("dir/a (2).ass").
std::string numberedPath(const std::string& path, int n);

// A fresh empty file (0644) beside path, hidden, ending as path does so that a
// program choosing its format by the name still does: "dir/.stem.XXXXXX.ext". Empty,
// with the reason in *error, when none can be made.
std::string makeTempBeside(const std::string& path, std::string* error = nullptr);

// Writes content to a fresh hidden file beside path, flushed to disk; its name goes to
// *temp. On failure nothing is left behind. beforeRename as for writeWholeFile.
bool writeTempBeside(const std::string& path, std::string_view content, std::string* temp,
                     std::string* error = nullptr, const std::function<bool()>& beforeRename = {});

// Flushes the folder holding path, so that a new name in it is durable.
void syncFolderOf(const std::string& path);

// How the operations write files users care about: replacing one (writeWholeFile) or
// writing a fresh file to be put beside what exists (platform::writeNewFile). A test
// hands in a writer whose step before the rename fails, as a full disk would.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  bool write(const std::string& path, std::string_view content, std::string* error) const {
    return writeWholeFile(path, content, error, beforeRename());
  }
  bool writeTemp(const std::string& path, std::string_view content, std::string* temp, std::string* error) const {
    return writeTempBeside(path, content, temp, error, beforeRename());
  }

 protected:
  virtual std::function<bool()> beforeRename() const { return {}; }
};
const FileWriter& defaultFileWriter();

}  // namespace corvane
