#pragma once

#include <string>

namespace corvane::platform {

// Moves a file to a new name on the same volume without ever replacing what stands
// there: 0, EEXIST when the name is taken, or another errno value.
int renameNoReplace(const std::string& from, const std::string& to);

// Moves a file to a new name on the same volume, replacing a file that stands there:
// 0 or an errno value.
int renameReplacing(const std::string& from, const std::string& to);

}  // namespace corvane::platform
