#include <windows.h>

#include <glib.h>

#include "base/system.h"

namespace corvane {

bool isRootedPath(std::string_view path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && g_ascii_isalpha(path[0]) && path[1] == ':' && separator(path[2]);
}

std::string currentFolder() {
  gchar* cwd = g_get_current_dir();  // UTF-8 on Windows
  std::string out = cwd != nullptr ? cwd : "";
  g_free(cwd);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

void* mapFreshPages(size_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void unmapFreshPages(void* data, size_t) { VirtualFree(data, 0, MEM_RELEASE); }

// Large pages need a privilege users do not hold; the system maps pages as touched.
void adviseLargePages(const void*, size_t) {}

void populatePages(const void*, size_t, bool) {}

}  // namespace corvane
