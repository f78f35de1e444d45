#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/records.h"
#include "subtitle/filebytes.h"
#include "subtitle/format.h"

// Cues as views into the file's text: the readers make these so that a large file
// costs one pass and no copy per field; records are made only for the bridge.
namespace corvane::subcue {

// Calls fn(line) for every line of text (without its LF), the part after the last LF
// too; stops when fn answers false.
template <typename F>
void forEachLine(std::string_view text, F&& fn) {
  size_t pos = 0;
  while (pos <= text.size()) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const size_t end = lf == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    if (!fn(text.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

struct CueView {
  int64_t index = 0;
  std::string_view start;
  std::string_view end;
  std::string_view text;
  std::array<std::string_view, 7> parts{};  // ASS only
};

// A file's cues together with the text they point into. Not movable: the views
// would dangle when a short text is moved.
struct LoadedCues {
  LoadedCues() = default;
  LoadedCues(const LoadedCues&) = delete;
  LoadedCues& operator=(const LoadedCues&) = delete;

  DecodedFile file;  // the file as read and decoded, with LF line ends
  const SubtitleFormat* format = &subtitleFormat(SubtitleKind::SRT);
  std::vector<CueView> cues;
};

// Room for about expected more cues, in large pages where the system allows.
inline void reserveCues(std::vector<CueView>& out, size_t expected) {
  out.reserve(out.size() + expected);
  adviseLarge(out.data(), out.capacity() * sizeof(CueView));
}

// Reads and parses a file by the reader its extension selects. False, with the reason
// in error ("读取字幕失败: ..."), when the file cannot be read.
// The file is decoded by the encoding chosen, or detected when choice is empty.
bool loadCues(const std::string& path, LoadedCues& out, std::string* error, std::string_view choice = {});
// Tells the user, as a warning, which stray bytes the loaded text shows as U+FFFD.
void logReplacedBytes(App& app, const LoadedCues& loaded);
// LoadSubtitle answered as JSON text directly: 100,000 cues built as json values first
// cost several times the reading.
std::string loadSubtitleJsonText(App& app, const std::string& path, const std::string& encoding = {});

SubtitleEntry toEntry(const CueView& cue, const SubtitleFormat& format);

// The JSON text of the cue list as the bridge sends it ("null" when empty),
// identical to what the generic record encoder gives.
std::string cuesToJsonText(const LoadedCues& loaded);

// Writes one JSON string (quotes included) the way the generic encoder does: the
// same escapes, invalid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace corvane::subcue
