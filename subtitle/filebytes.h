#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A subtitle file's bytes and its text: read once, decoded into UTF-8 only where the
// file is in another encoding.
namespace corvane::subcue {

// Subtitle files larger than this are refused rather than read.
inline constexpr uint64_t kMaxSubtitleBytes = uint64_t{512} << 20;
std::string tooLargeMessage(const std::string& path);

// A file's bytes, copied into fresh memory of the reader's own (a file mapped as it is
// would crash the reader when another program truncates it meanwhile).
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();
  // As readWholeFile, with its error texts: only regular files of at most
  // kMaxSubtitleBytes are read.
  bool read(const std::string& path, std::string* error);
  std::string_view view() const { return map_ != nullptr ? std::string_view(map_, size_) : buffer_; }
  // The same bytes, which the reader may change in place.
  char* data() { return map_ != nullptr ? map_ : buffer_.data(); }

 private:
  char* map_ = nullptr;  // fresh anonymous memory holding the file
  size_t mapped_ = 0;
  size_t size_ = 0;
  std::string buffer_;
};

// Where the system allows large pages on request, lets the buffer's 2 MiB blocks use them.
void adviseLarge(const void* data, size_t size);
// Asks the system to map the pages of a large fresh buffer in one go: touching them
// one by one costs a fault each. Only a hint; small buffers are left alone.
void prefault(const void* data, size_t size);

// A subtitle file's text as UTF-8 without its BOM, decoded by the chosen encoding or,
// when choice is empty, by the one detected. False, with the reason in error, when the
// file cannot be read or decoded.
struct DecodedFile {
  DecodedFile() = default;
  DecodedFile(const DecodedFile&) = delete;
  DecodedFile& operator=(const DecodedFile&) = delete;

  FileBytes file;
  std::string owned;  // the text, when it is not the file's bytes as they are
  std::string_view text;
  std::string encoding;
  size_t bomSize = 0;
  // Says which stray bytes of a UTF-8 file are shown as U+FFFD; empty when none.
  std::string replacedNote;

  // Turns CR LF into LF within the text's own bytes: no second copy of a large file.
  void dropCarriageReturns();
};
bool readDecoded(const std::string& path, std::string_view choice, DecodedFile& out, std::string* error);

}  // namespace corvane::subcue
