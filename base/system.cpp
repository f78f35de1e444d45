/*
 * Answers questions about paths and the current folder and manages anonymous memory through POSIX
 * calls. Blocks come from mapFreshPages and go back through unmapFreshPages with the same size;
 * the functions between them only advise the kernel and ignore its answer.
 */
#include "base/system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace corvane {

bool isRootedPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string currentFolder() {
  char cwd[PATH_MAX];
  // A folder name too long for the buffer fails like any other error and gives an empty string.
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  return cwd;
}

void* mapFreshPages(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null; a size of 0 fails as well.
  return p == MAP_FAILED ? nullptr : p;
}

void unmapFreshPages(void* data, size_t size) { munmap(data, size); }

void adviseLargePages(const void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(data);
  // Rounds the start up and the end down to 2 MiB, so memory outside the block is never touched. A
  // block from 3 to 9 MiB is advised from 4 to 8 MiB.
  const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void populatePages(const void* data, size_t size, bool adviseLarge) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kMin = size_t{1} << 20;
  if (size < kMin) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Only pages lying wholly inside the block are taken; the mask relies on the page size being a
  // power of two.
  auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  if (adviseLarge) {
    adviseLargePages(data, size);
  } else {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
  (void)adviseLarge;
#endif
}

}  // namespace corvane
