/*
 * Answers questions about files and folders and makes small changes to them through the Win32
 * wide-character calls, while callers pass and receive narrow strings. Status queries open the
 * item without reading its data and build the result from that handle, whether they start from a
 * path or from a folder entry. failWith carries a Windows error code into errno, so callers look
 * there for the reason of a failure. Folder listing keeps its search handle and current entry in a
 * heap-allocated state that lives as long as the reader.
 */
#include <io.h>
#include <shlwapi.h>

#include <cstdio>
#include <random>

#include "platform/filesystem.h"
#include "platform/win32.h"

namespace corvane::platform {

namespace {

// Returns false so that a call can end in "ok || failWith(GetLastError())", giving the result and
// setting errno in one expression. GetLastError must be read before another Windows call can
// replace the code.
bool failWith(DWORD code) {
  errno = errnoFromWindows(code);
  return false;
}

// 100-nanosecond steps since 1601 → seconds and nanoseconds since 1970.
void unixTime(const FILETIME& time, int64_t& seconds, long& nanos) {
  // The constant is the distance from 1601 to 1970 in the same steps. A time 10000001 steps past
  // 1970 gives 1 second and 100 nanoseconds.
  const int64_t ticks = (static_cast<int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - 116444736000000000LL;
  seconds = ticks / 10000000;
  nanos = static_cast<long>(ticks % 10000000 * 100);
}

FileKind kindOf(DWORD attributes, bool linkItself, DWORD reparseTag) {
  // Tested before the directory bit, because a junction or a folder symlink carries both. Reparse
  // points with any other tag fall through and count as the folder or file they otherwise are.
  if (linkItself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
    return FileKind::Link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Other;
  return FileKind::Regular;
}

// Opens for nothing but looking: folders too, links followed or not.
Handle openForStatus(const std::string& path, bool followLinks) {
  // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses to open a folder.
  // FILE_FLAG_OPEN_REPARSE_POINT stops at the link instead of opening its target.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return Handle(CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                            nullptr));
}

FileStatus statusByHandle(HANDLE h, bool linkItself) {
  FileStatus out;
  // Pipes and consoles have no file information to ask for, so they keep the default size, times
  // and identity.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    out.kind = FileKind::Other;
    return out;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    failWith(GetLastError());
    return {};
  }
  DWORD tag = 0;
  if (linkItself && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) tag = tagInfo.ReparseTag;
  }
  out.kind = kindOf(info.dwFileAttributes, linkItself, tag);
  out.size = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  unixTime(info.ftLastWriteTime, out.modifiedSeconds, out.modifiedNanos);
  // The structure holds creation, access and write times but no change time, so the write time
  // fills both fields.
  unixTime(info.ftLastWriteTime, out.changedSeconds, out.changedNanos);
  out.device = info.dwVolumeSerialNumber;
  // Together with the volume serial number this identifies the file whatever path reached it. A
  // high half of 1 and a low half of 2 give 4294967298.
  out.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return out;
}

// On failure the result is a default FileStatus and errno holds the reason.
FileStatus statusOf(const std::string& path, bool followLinks) {
  Handle h = openForStatus(path, followLinks);
  if (!h.valid()) {
    failWith(GetLastError());
    return {};
  }
  return statusByHandle(h.get(), !followLinks);
}

// Windows' own spelling of a path back into Corvane's: no "\\?\" prefix, "/" between names.
std::string fromSystemPath(std::wstring_view wide) {
  // Must come before the shorter prefix test, which would leave "UNC" as a plain name.
  // "\\?\UNC\server\share" becomes "\\server\share", and the second pass turns it into
  // "//server/share".
  if (wide.substr(0, 8) == L"\\\\?\\UNC\\") {
    std::wstring unc = L"\\\\";
    unc.append(wide.substr(8));
    return fromSystemPath(unc);
  }
  if (wide.substr(0, 4) == L"\\\\?\\") wide.remove_prefix(4);
  std::string out = narrow(wide);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

FileStatus fileStatus(const std::string& path) { return statusOf(path, true); }

FileStatus linkStatus(const std::string& path) { return statusOf(path, false); }

std::optional<std::string> realPath(const std::string& path) {
  Handle h = openForStatus(path, true);
  if (!h.valid()) {
    failWith(GetLastError());
    return std::nullopt;
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      failWith(GetLastError());
      return std::nullopt;
    }
    // On success n leaves out the terminating null, so it is below the buffer size. Otherwise n is
    // the size needed, and the loop asks again with a larger buffer.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fromSystemPath(buffer);
    }
    buffer.resize(n + 1);
  }
}

bool canEnterFolder(const std::string& path) {
  Handle h(CreateFileW(widen(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.valid() || failWith(GetLastError());
}

bool removeFile(const std::string& path) {
  return DeleteFileW(widen(path).c_str()) || failWith(GetLastError());
}

bool removeFolder(const std::string& path) {
  return RemoveDirectoryW(widen(path).c_str()) || failWith(GetLastError());
}

// Any failure of the hard link leads to the copy, and a copy no longer shares later changes with
// its source. TRUE makes the copy fail when linkPath already exists, so nothing is overwritten.
bool makeLink(const std::string& target, const std::string& linkPath) {
  const std::wstring from = widen(target);
  const std::wstring to = widen(linkPath);
  if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return true;
  // Another volume: the bytes themselves.
  return CopyFileW(from.c_str(), to.c_str(), TRUE) || failWith(GetLastError());
}

bool createTempFile(std::string& pattern, size_t suffixLength) {
  if (pattern.size() < suffixLength + 6) {
    errno = EINVAL;
    return false;
  }
  // The six characters before the suffix are replaced in place. For "fileXXXXXX.txt" with a suffix
  // length of 4, at is 14 - 4 - 6 = 4.
  const size_t at = pattern.size() - suffixLength - 6;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The array has 62 letters and digits plus a terminating null, so the last index picked is 61
  // and the null never lands in a name.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = 0; i < 6; ++i) pattern[at + i] = kLetters[pick(random)];
    if (createNewFile(pattern)) return true;
    // Only a taken name is worth another try; any other error would likely repeat, so it goes to
    // the caller in errno.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool createNewFile(const std::string& path) {
  // CREATE_NEW tests for the name and creates it in one step, so two callers cannot both succeed
  // with the same path.
  Handle h(CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  return h.valid() || failWith(GetLastError());
}

// As Explorer matches: "*" and "?", letters in any case.
bool matchesPattern(const std::string& pattern, const char* name) {
  return PathMatchSpecExW(widen(name).c_str(), widen(pattern).c_str(), PMSF_NORMAL) == S_OK;
}

bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

struct FolderReader::State {
  std::string folder;
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  // The search's opening call already fills data with the first entry, so next() must hand that
  // out before it advances.
  bool first = true;
  std::string name;
};

FolderReader::FolderReader(const std::string& folder) : state_(new State) {
  state_->folder = folder;
  std::string pattern = folder;
  // An empty folder stays without a separator, so the pattern is "*" in the current folder rather
  // than in the drive's root.
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  state_->find = FindFirstFileExW(widen(pattern).c_str(), FindExInfoBasic, &state_->data, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state_->find == INVALID_HANDLE_VALUE) failWith(GetLastError());
}

FolderReader::~FolderReader() {
  if (state_->find != INVALID_HANDLE_VALUE) FindClose(state_->find);
  delete state_;
}

bool FolderReader::opened() const { return state_->find != INVALID_HANDLE_VALUE; }

// The returned text lives in the state and is replaced by the following call. Entries come as
// Windows gives them, "." and ".." included.
const char* FolderReader::next() {
  if (state_->find == INVALID_HANDLE_VALUE) return nullptr;
  if (!state_->first && !FindNextFileW(state_->find, &state_->data)) return nullptr;
  state_->first = false;
  state_->name = narrow(state_->data.cFileName);
  return state_->name.c_str();
}

// Answers from the attributes the listing already fetched, without opening the file. It describes
// the entry next() returned last, so call it before advancing.
bool FolderReader::plainFile() const {
  return (state_->data.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FileStatus FolderReader::status(const char* name, bool followLinks) const {
  std::string path = state_->folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return statusOf(path, followLinks);
}

}  // namespace corvane::platform
