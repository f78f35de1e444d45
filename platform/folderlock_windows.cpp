#include "platform/win32.h"
// The shell headers need windows.h before them.
#include <shlobj.h>

#include "platform/folderlock.h"
#include "platform/userfolders.h"

namespace corvane::platform {

FolderLock::~FolderLock() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

std::string FolderLock::lockFolder() { return userFolder(UserFolder::LocalAppData) + "\\Corvane\\locks"; }

std::unique_ptr<FolderLock> FolderLock::tryLock(const std::string& folder, Outcome& outcome, std::string* error) {
  outcome = Outcome::Unavailable;
  auto fail = [&](const std::string& where, DWORD code) -> std::unique_ptr<FolderLock> {
    if (error != nullptr) *error = where + ": " + systemErrorText(code);
    return nullptr;
  };
  // Named after the volume and the folder's file index, so every path that reaches
  // the folder (another drive letter, a junction) shares the lock.
  Handle dir(CreateFileW(widen(folder).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir.valid()) return fail(folder, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(dir.get(), &info)) return fail(folder, GetLastError());
  const std::string locks = lockFolder();
  const int made = SHCreateDirectoryExW(nullptr, widen(locks).c_str(), nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
    return fail(locks, static_cast<DWORD>(made));
  }
  const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const std::string path =
      locks + "\\folder-" + std::to_string(info.dwVolumeSerialNumber) + "-" + std::to_string(index) + ".lock";
  // Opened without sharing: a second open, from this process or another, is refused
  // until the holder closes it, and the system closes it when the holder ends.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      outcome = Outcome::Busy;
      return nullptr;
    }
    return fail(path, code);
  }
  outcome = Outcome::Locked;
  return std::unique_ptr<FolderLock>(new FolderLock(file));
}

}  // namespace corvane::platform
