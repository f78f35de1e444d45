#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rename.h"

// Portable: the no-replace rename and the folder flush are the platform's and base's.
namespace corvane::platform {

bool placeNewFile(const std::string& temp, const std::string& path, std::string* written, std::string* error) {
  auto fail = [&](int err, const std::string& name) {
    std::remove(temp.c_str());
    if (error != nullptr) *error = "rename " + name + ": " + std::strerror(err);
    return false;
  };
  // Bounded: a folder where ten thousand names are taken is a fault, not a choice.
  for (int n = 1; n <= 10000; ++n) {
    const std::string candidate = numberedPath(path, n);
    const int err = renameNoReplace(temp, candidate);
    if (err == EEXIST) continue;
    if (err != 0) return fail(err, candidate);
    if (written != nullptr) *written = candidate;
    syncFolderOf(candidate);
    return true;
  }
  return fail(EEXIST, path);
}

bool writeNewFile(const FileWriter& files, const std::string& path, std::string_view content, std::string* written,
                  std::string* error) {
  std::string temp;
  if (!files.writeTemp(path, content, &temp, error)) return false;
  return placeNewFile(temp, path, written, error);
}

}  // namespace corvane::platform
