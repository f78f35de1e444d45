#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "subtitle/format.h"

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
  // Moves every time stamp of the i-th subtitle (t × ratio + offset), in a copy: the
  // path ffmpeg reads becomes a private UTF-8 copy if it was not one already, so the
  // source file is never written. False, with the reason, when it cannot be done.
  bool retime(size_t i, const StampMove& move, std::string* error);
  // Whether any copy was made.
  bool copied() const { return !made_.empty(); }

  // Removes the copies now.
  void clear();

 private:
  // Writes text as the copy of subtitle in the private folder, made on first use.
  bool writeCopy(const std::string& subtitle, std::string_view text, std::string& copy, std::string* error);

  std::string folder_;
  std::vector<std::string> paths_;
  std::vector<std::string> made_;
};

}  // namespace corvane
