#include <cerrno>

#include "platform/rename.h"
#include "platform/win32.h"

namespace corvane::platform {

int renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return errnoFromWindows(GetLastError());
}

}  // namespace corvane::platform
