#include <cerrno>
#include <cstdint>

#include "app/listing.h"
#include "base/charset.h"
#include "base/system.h"
#include "base/text.h"
#include "subtitle/filebytes.h"

namespace corvane::subcue {

std::string tooLargeMessage(const std::string& path) { return "文件过大（超过 512 MiB）: " + path; }

FileBytes::~FileBytes() {
  if (map_ != nullptr) unmapFreshPages(map_, mapped_);
}

bool FileBytes::read(const std::string& path, std::string* error) {
  // The file is copied into fresh anonymous memory rather than mapped: a mapped file
  // that another program truncates meanwhile would crash the reader (SIGBUS).
  // A FIFO, device or folder is refused before a byte is read.
  int fd = openRegularFile(path, error);
  if (fd < 0) return false;
  {
    const int64_t size = openFileSize(fd);
    if (size >= 0 && static_cast<uint64_t>(size) > kMaxSubtitleBytes) {
      closeFile(fd);
      if (error != nullptr) *error = tooLargeMessage(path);
      return false;
    }
    if (size > 0) {
      const size_t capacity = static_cast<size_t>(size);
      if (void* p = mapFreshPages(capacity + 1)) {
        char* data = static_cast<char*>(p);
        prefault(data, capacity + 1);
        size_t done = 0;
        bool failed = false;
        // One byte more than the size read at open tells whether the file grew since.
        while (done < capacity + 1) {
          const std::ptrdiff_t n = readFileSome(fd, data + done, capacity + 1 - done);
          if (n < 0) failed = true;
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        if (!failed && done <= capacity) {
          closeFile(fd);
          map_ = data;
          mapped_ = capacity + 1;
          size_ = done;
          return true;
        }
        unmapFreshPages(p, capacity + 1);
      }
    }
    closeFile(fd);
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

void adviseLarge(const void* data, size_t size) { adviseLargePages(data, size); }

void prefault(const void* data, size_t size) { populatePages(data, size, true); }

}  // namespace corvane::subcue
