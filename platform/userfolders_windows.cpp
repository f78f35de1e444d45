/*
 * Turns the enum value into a known-folder id, asks the shell for its path and returns that as
 * UTF-8, or empty on failure.
 */
#include "platform/win32.h"
// The shell headers need windows.h before them.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/userfolders.h"

namespace corvane::platform {

std::string userFolder(UserFolder which) {
  REFKNOWNFOLDERID id = which == UserFolder::Home        ? FOLDERID_Profile
                        : which == UserFolder::Desktop   ? FOLDERID_Desktop
                        : which == UserFolder::Documents ? FOLDERID_Documents
                        : which == UserFolder::Downloads ? FOLDERID_Downloads
                        : which == UserFolder::Videos    ? FOLDERID_Videos
                                                         : FOLDERID_LocalAppData;
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) out = narrow(path);
  // The shell allocates the path and leaves freeing to the caller, even after a failure; null is
  // accepted here.
  CoTaskMemFree(path);
  return out;
}

}  // namespace corvane::platform
