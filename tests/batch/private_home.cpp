// The batch moves sources to the trash by default. The tests must never fill the
// user's real trash, so HOME, XDG_DATA_HOME and the lock folders point into a
// private folder, set before GLib first reads them (it caches them).
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct PrivateHome {
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    setenv("HOME", path.c_str(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const PrivateHome privateHome;

}  // namespace
