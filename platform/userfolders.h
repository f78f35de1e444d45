#pragma once

#include <string>

// The user's own folders, as the system names them (the known-folder API on Windows,
// the XDG folders elsewhere).
namespace corvane::platform {

enum class UserFolder { Home, Desktop, Documents, Downloads, Videos, LocalAppData };

// Empty when the system knows no such folder.
std::string userFolder(UserFolder which);

}  // namespace corvane::platform
