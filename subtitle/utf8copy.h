#pragma once

#include <string>
#include <string_view>
#include <vector>

// ffmpeg takes subtitle text as UTF-8: a file in another encoding would be muxed as
// invalid UTF-8 or refused. Such files are handed over as UTF-8 copies instead.
namespace corvane {

class Utf8SubtitleCopies {
 public:
  Utf8SubtitleCopies() = default;
  Utf8SubtitleCopies(const Utf8SubtitleCopies&) = delete;
  Utf8SubtitleCopies& operator=(const Utf8SubtitleCopies&) = delete;
  // The copies and their folder go with the object, whatever the outcome.
  ~Utf8SubtitleCopies();

  // One path per subtitle for ffmpeg to read: the file itself when it is clean UTF-8, else
  // a UTF-8 copy under the same file name in a private temporary folder. encoding is
  // the user's choice (empty: detected). False, with the reason, when a file cannot
  // be read, decoded or copied.
  bool prepare(const std::vector<std::string>& subtitles, std::string_view encoding, std::string* error);
  const std::vector<std::string>& paths() const { return paths_; }
  // Whether any copy was made.
  bool copied() const { return !made_.empty(); }

  // Removes the copies now.
  void clear();

 private:
  std::string folder_;
  std::vector<std::string> paths_;
  std::vector<std::string> made_;
};

}  // namespace corvane
