#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "app/listing.h"
#include "base/charset.h"
#include "base/text.h"
#include "subtitle/filebytes.h"

namespace corvane::subcue {

std::string tooLargeMessage(const std::string& path) { return "文件过大（超过 512 MiB）: " + path; }

FileBytes::~FileBytes() {
  if (map_ != nullptr) munmap(map_, mapped_);
}

bool FileBytes::read(const std::string& path, std::string* error) {
  // The file is copied into fresh anonymous memory rather than mapped: a mapped file
  // that another program truncates meanwhile would crash the reader (SIGBUS).
  // A FIFO, device or folder is refused before a byte is read.
  int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  {
    struct stat st {};
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxSubtitleBytes) {
      close(fd);
      if (error != nullptr) *error = tooLargeMessage(path);
      return false;
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const size_t capacity = static_cast<size_t>(st.st_size);
      void* p = mmap(nullptr, capacity + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        char* data = static_cast<char*>(p);
        prefault(data, capacity + 1);
        size_t done = 0;
        bool failed = false;
        // One byte more than the size read at open tells whether the file grew since.
        while (done < capacity + 1) {
          ssize_t n = ::read(fd, data + done, capacity + 1 - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) failed = true;
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        if (!failed && done <= capacity) {
          close(fd);
          map_ = data;
          mapped_ = capacity + 1;
          size_ = done;
          return true;
        }
        munmap(p, capacity + 1);
      }
    }
    close(fd);
  }
  // Anything unusual (an empty file, a file that grew while read) goes the ordinary
  // way, which also words the errors.
  ReadFailure failure = ReadFailure::None;
  if (readWholeFile(path, buffer_, error, kMaxSubtitleBytes, &failure)) return true;
  if (failure == ReadFailure::TooLarge && error != nullptr) *error = tooLargeMessage(path);
  return false;
}

bool readDecoded(const std::string& path, std::string_view choice, DecodedFile& out, std::string* error) {
  if (!out.file.read(path, error)) return false;
  charset::Decoded decoded;
  if (!charset::decode(out.file.view(), choice, decoded, error)) return false;
  out.encoding = decoded.encoding;
  out.bomSize = decoded.bomSize;
  out.replacedNote = charset::replacedBytesMessage(decoded);
  if (decoded.text.data() != decoded.owned.data()) {
    out.text = decoded.text;  // a view into the file's bytes
  } else {
    out.owned = std::move(decoded.owned);
    out.text = out.owned;
  }
  return true;
}

void DecodedFile::dropCarriageReturns() {
  char* data = owned.empty() || text.data() != owned.data() ? file.data() + bomSize : owned.data();
  text = std::string_view(data, text::crlfToLfInPlace(data, text.size()));
}

void adviseLarge(const void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (start + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void prefault(const void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kMin = size_t{1} << 20;
  if (size < kMin) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  adviseLarge(data, size);
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace corvane::subcue
