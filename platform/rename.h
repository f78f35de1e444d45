#pragma once

#include <string>
#include <string_view>

#include "base/files.h"

namespace corvane::platform {

// Moves a file to a new name on the same volume without ever replacing what stands
// there: 0, EEXIST when the name is taken, or another errno value.
int renameNoReplace(const std::string& from, const std::string& to);

// Puts the finished file temp at path, or, when anything stands there (a file, a link,
// even a dangling one), at the first of "path (2)", "path (3)", ... that is free: never
// replaces a file, never writes through a link. The name used goes to *written. On
// failure temp is removed.
bool placeNewFile(const std::string& temp, const std::string& path, std::string* written,
                  std::string* error = nullptr);

// Writes content through files as a new file at path or, when that name is taken, at
// the first free numbered name (see placeNewFile), all or nothing.
bool writeNewFile(const FileWriter& files, const std::string& path, std::string_view content, std::string* written,
                  std::string* error = nullptr);

}  // namespace corvane::platform
