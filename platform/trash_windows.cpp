#include "platform/win32.h"
// The shell headers need windows.h before them.
#include <shellapi.h>

#include "platform/trash.h"

namespace corvane::platform {

bool moveToTrash(const std::string& path, std::string* error) {
  const std::wstring given = widen(path);
  // The shell wants a full path, ended by two NULs.
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0) {
    if (error != nullptr) *error = systemErrorText(GetLastError());
    return false;
  }
  full.resize(n);
  if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (error != nullptr) *error = systemErrorText(GetLastError());
    return false;
  }
  full.append(2, L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = full.c_str();
  // To the recycle bin without questions; where a drive has no recycle bin the shell
  // asks before deleting for good, instead of doing it silently.
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
  const int rc = SHFileOperationW(&op);
  if (rc == 0 && !op.fAnyOperationsAborted) return true;
  if (error != nullptr) *error = op.fAnyOperationsAborted ? "cancelled" : "recycle bin: error " + std::to_string(rc);
  return false;
}

}  // namespace corvane::platform
