/*
 * Reads whole files, replaces or creates files and makes folders through the Windows API, the C
 * runtime and GLib. Paths arrive as UTF-8 and pass through wideOf before the wide-character calls;
 * failures pass through fail, which keeps the reason and answers false. Both content writers share
 * writeTempFile: it writes, flushes and closes a hidden file in the target's folder, then
 * writeWholeFile moves that file over the target, while writeTempBeside hands its name to the
 * caller.
 */
#include <windows.h>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/paths.h"

namespace corvane {

namespace {

// Answers false so that a caller can report and return in one statement; those that answer -1 or
// an empty string ignore the result.
bool fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return false;
}

// Reads errno, so it must run before any cleanup call that could overwrite it.
std::string errnoReason(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + g_strerror(errno);
}

// The default argument takes the error code at the moment of the call, before the message lookup
// can change it.
std::string windowsReason(const char* what, const std::string& path, DWORD code = GetLastError()) {
  gchar* text = g_win32_error_message(static_cast<gint>(code));
  std::string out = std::string(what) + " " + path + ": " + (text != nullptr ? text : "");
  g_free(text);
  return out;
}

// UTF-8 in Corvane, UTF-16 for the system.
std::wstring wideOf(const std::string& path) {
  // Text that is not valid UTF-8 converts to null and becomes an empty name, which names no file.
  gunichar2* w = g_utf8_to_utf16(path.c_str(), -1, nullptr, nullptr, nullptr);
  std::wstring out = w != nullptr ? reinterpret_cast<const wchar_t*>(w) : L"";
  g_free(w);
  return out;
}

}  // namespace

bool makeDirs(const std::string& folder, std::string* error) {
  if (folder.empty()) return fail(error, "mkdir : no such file or directory");
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return fail(error, errnoReason("mkdir", folder));
  // Tested once more, so that true means a folder really stood at this path.
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return fail(error, "mkdir " + folder + ": not a directory");
  return true;
}

std::string notRegularFileMessage(const std::string& path) { return "不是普通文件: " + path; }

bool checkRegularFile(const std::string& path, std::string* error) {
  GStatBuf st{};
  if (g_stat(path.c_str(), &st) != 0) return fail(error, errnoReason("stat", path));
  if ((st.st_mode & S_IFMT) != S_IFREG) return fail(error, notRegularFileMessage(path));
  return true;
}

// The type is tested on the open descriptor, so the file that was checked is the one that gets
// read, even if the name changes hands meanwhile. Binary mode keeps line ends and Ctrl-Z bytes as
// they are. The caller closes the descriptor with closeFile.
int openRegularFile(const std::string& path, std::string* error) {
  // A device name ("NUL", "CON") opens as something other than a regular file.
  const int fd = _wopen(wideOf(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    fail(error, errnoReason("open", path));
    return -1;
  }
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) {
    // The message is built before _close, which may change errno; the refusal below does not use
    // errno, so its order is free.
    fail(error, errnoReason("stat", path));
    _close(fd);
    return -1;
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    fail(error, notRegularFileMessage(path));
    return -1;
  }
  return fd;
}

int64_t openFileSize(int fd) {
  struct _stat64 st {};
  return _fstat64(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::ptrdiff_t readFileSome(int fd, void* buffer, size_t size) {
  // _read answers an int, so one call asks for at most 1 GiB. A larger request comes back short
  // and the caller has to loop.
  const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  return _read(fd, buffer, chunk);
}

void closeFile(int fd) { _close(fd); }

bool readWholeFile(const std::string& path, std::string& content, std::string* error, uint64_t maxBytes,
                   ReadFailure* failure) {
  content.clear();
  // Set first, so that every early return counts as Other unless tooLarge changes it; None is
  // stored only at the very end.
  if (failure != nullptr) *failure = ReadFailure::Other;
  auto tooLarge = [&] {
    if (failure != nullptr) *failure = ReadFailure::TooLarge;
    return fail(error, "read " + path + ": file too large");
  };
  const int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  const int64_t size = openFileSize(fd);
  // Refuses a large file before reading any of it. A size of -1 (unknown) passes here and is left
  // to the check in the loop.
  if (size > 0 && static_cast<uint64_t>(size) > maxBytes) {
    _close(fd);
    return tooLarge();
  }
  if (size > 0) content.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    const int n = _read(fd, buf, sizeof buf);
    if (n < 0) {
      fail(error, errnoReason("read", path));
      _close(fd);
      return false;
    }
    if (n == 0) break;
    // The file may have grown since its size was taken, so the limit is checked again before each
    // append. With maxBytes 100000, a first read of 65536 fits; a second of 34465 would make
    // 100001 and is refused.
    if (content.size() + static_cast<uint64_t>(n) > maxBytes) {
      _close(fd);
      content.clear();
      return tooLarge();
    }
    content.append(buf, static_cast<size_t>(n));
  }
  _close(fd);
  if (failure != nullptr) *failure = ReadFailure::None;
  return true;
}

// One shared writer, built on first use, with no step before the rename.
const FileWriter& defaultFileWriter() {
  static const FileWriter writer;
  return writer;
}

namespace {

// Writes content to a fresh hidden file beside path and flushes it; the handle is
// closed and the file's UTF-16 name left in temp. Nothing remains on failure.
bool writeTempFile(const std::string& path, std::string_view content, const std::function<bool()>& beforeRename,
                   std::wstring& temp, std::string* error) {
  const std::string parent = dirName(path);
  // A bare name such as "a.ass" has no folder part, so its temporary file goes to the current
  // folder.
  const std::string folder = parent.empty() ? std::string(".") : parent;
  // A hidden name next to the target, so the rename never crosses volumes.
  static std::atomic<unsigned> counter{0};
  HANDLE file = INVALID_HANDLE_VALUE;
  // Only a name that is already taken leads to another try, 100 at most; any other error ends the
  // write at once.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char tag[64];
    // The process id separates running processes, the counter separates calls within one, and the
    // low 24 bits of the tick count help avoid files left by an earlier process with the same id.
    // For "a.ass" this gives a name like ".a.ass.1234.0.3f2a1c.tmp".
    std::snprintf(tag, sizeof tag, ".%lu.%u.%lx.tmp", GetCurrentProcessId(), counter.fetch_add(1),
                  static_cast<unsigned long>(GetTickCount() & 0xffffff));
    temp = wideOf(joinPath(folder, "." + baseName(path) + tag));
    // CREATE_NEW never opens an existing file, and the share mode of 0 keeps others out until the
    // handle is closed.
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return fail(error, windowsReason("open", path));
  }
  if (file == INVALID_HANDLE_VALUE) return fail(error, windowsReason("open", path));
  // The handle is closed first because the file, opened without sharing, cannot be deleted while
  // it is open. The reason is passed in ready-made, so these calls cannot disturb the error code.
  auto abandon = [&](std::string why) {
    CloseHandle(file);
    DeleteFileW(temp.c_str());
    return fail(error, std::move(why));
  };
  size_t done = 0;
  while (done < content.size()) {
    // WriteFile takes a 32-bit length, so content goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes writes of 1, 1 and 0.5 GiB when each is complete.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr)) return abandon(windowsReason("write", path));
    done += written;
  }
  // Flushed before any rename, so that the final name cannot come to stand for data that has not
  // reached the disk.
  if (!FlushFileBuffers(file)) return abandon(windowsReason("fsync", path));
  // The hook reports through errno, not through GetLastError as the system calls around it do.
  if (beforeRename && !beforeRename()) return abandon(errnoReason("write", path));
  // Must be closed before the caller moves the file, since the unshared handle would block the
  // rename.
  CloseHandle(file);
  return true;
}

}  // namespace

bool writeWholeFile(const std::string& path, std::string_view content, std::string* error,
                    const std::function<bool()>& beforeRename) {
  if (path.empty()) return fail(error, "open : No such file or directory");
  const std::wstring target = wideOf(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // Invalid attributes usually mean that nothing exists at the target yet, so the write goes on; a
  // real obstacle shows up in the later calls.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return fail(error, notRegularFileMessage(path));
  }
  std::wstring temp;
  if (!writeTempFile(path, content, beforeRename, temp, error)) return false;
  // The write-through move is durable when it returns: no folder to flush.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Taken before DeleteFileW, which could replace the error code of the failed move.
    std::string why = windowsReason("rename", path);
    DeleteFileW(temp.c_str());
    return fail(error, why);
  }
  return true;
}

std::string numberedPath(const std::string& path, int n) {
  if (n <= 1) return path;
  const std::string name = baseName(path);
  const std::string ext = extensionOf(name);
  // Only the last extension is set apart: "a.tar.gz" with n = 2 becomes "a.tar (2).gz".
  const std::string numbered = name.substr(0, name.size() - ext.size()) + " (" + std::to_string(n) + ")" + ext;
  const std::string parent = dirName(path);
  return parent.empty() ? numbered : joinPath(parent, numbered);
}

std::string makeTempBeside(const std::string& path, std::string* error) {
  const std::string parent = dirName(path);
  const std::string folder = parent.empty() ? std::string(".") : parent;
  const std::string ext = extensionOf(baseName(path));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tag;
    // The array's size includes its closing NUL and the upper bound is exclusive, so the index
    // runs from 0 to 61 and never picks the NUL.
    for (int i = 0; i < 6; ++i) tag += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
    const std::string temp = joinPath(folder, "." + stemOf(path) + "." + tag + ext);
    HANDLE file = CreateFileW(wideOf(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // The empty file stays on disk to hold the name; the caller has to fill or delete it.
      CloseHandle(file);
      return temp;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  fail(error, windowsReason("open", path));
  return {};
}

bool writeTempBeside(const std::string& path, std::string_view content, std::string* temp, std::string* error,
                     const std::function<bool()>& beforeRename) {
  if (path.empty()) return fail(error, "open : No such file or directory");
  std::wstring wide;
  if (!writeTempFile(path, content, beforeRename, wide, error)) return false;
  // The name goes back as UTF-8, like other paths here. temp must not be null, and the caller now
  // owns the file: it must rename or delete it.
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.c_str()), -1, nullptr, nullptr, nullptr);
  *temp = utf8 != nullptr ? utf8 : "";
  g_free(utf8);
  return true;
}

// Renames on Windows are written through when they return.
void syncFolderOf(const std::string&) {}

}  // namespace corvane
