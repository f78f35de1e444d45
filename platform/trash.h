#pragma once

#include <string>

// Moving files to the desktop's trash, so a removal can be undone by the user.
namespace corvane::platform {

// Moves one file to the trash. False with the reason in *error when the trash is
// not available for it (the file then stays where it is).
bool moveToTrash(const std::string& path, std::string* error);

}  // namespace corvane::platform
