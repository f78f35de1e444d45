#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The little that base itself asks of the operating system (it lies below platform):
// where paths start, the current folder, and hints about fresh memory.
namespace corvane {

// A path that starts at a root: "/x"; on Windows also "C:/x", "C:\x" and "//server/x".
bool isRootedPath(std::string_view path);
// The current folder; empty when the system cannot say.
std::string currentFolder();

// Fresh zeroed memory of the system's own pages, or null.
void* mapFreshPages(size_t size);
void unmapFreshPages(void* data, size_t size);
// Where the system allows large pages on request, lets a buffer's 2 MiB blocks use them.
void adviseLargePages(const void* data, size_t size);
// Asks the system to map the pages of a large fresh buffer in one go (touching them
// one by one costs a fault each); with large pages advised first when asked.
void populatePages(const void* data, size_t size, bool adviseLarge);

}  // namespace corvane
