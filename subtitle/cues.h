#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/operations.h"
#include "app/records.h"

// Cues as views into the file text: the readers work on these so that a large file
// costs one pass and no copy per field; records are made only where needed.
namespace corvane::subcue {

// A file's bytes: mapped where the file allows it (no copy, no fresh pages), read otherwise.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();
  // As readWholeFile, with its error texts.
  bool read(const std::string& path, std::string* error);
  std::string_view view() const { return map_ != nullptr ? std::string_view(map_, size_) : buffer_; }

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

  std::string content;  // the text, when it had to be changed (CR LF) or was set directly
  FileBytes file;       // the file as read, when it could be used as it is
  bool ass = false;
  std::vector<CueView> cues;
};

void parseSRTViews(std::string_view content, std::vector<CueView>& out);
void parseASSViews(std::string_view content, std::vector<CueView>& out);
// One line (no LF): true when it is a Dialogue line the reader takes; fills all but index.
bool parseDialogueLine(std::string_view line, CueView& cue);

// True when the extension selects the ASS reader (.ass or .ssa, any case).
bool isASSPath(std::string_view path);

// Reads and parses a file. An unreadable file is logged ("读取字幕失败: ...") and gives false.
bool loadCues(App& app, const std::string& path, LoadedCues& out);

SubtitleEntry toEntry(const CueView& cue, bool ass);

// The JSON text of the cue list as the bridge sends it ("null" when empty),
// identical to what the generic record encoder gives.
std::string cuesToJsonText(const LoadedCues& loaded);

// Writes one JSON string (quotes included) the way the generic encoder does: the
// same escapes, invalid UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// A cue list argument decoded from its JSON text without a json value in between,
// with the checks and messages of the record decoder.
struct EntryList : RawList {
  struct Span {
    size_t offset = 0;
    size_t size = 0;
  };
  struct Entry {
    int64_t index = 0;
    Span start, end, text, format;
    size_t firstPart = 0;  // in partSpans
    size_t partCount = 0;
  };
  // All texts of all cues in one block: 100,000 cues are not 800,000 allocations.
  std::string pool;
  std::vector<Entry> entries;
  std::vector<Span> partSpans;

  std::string_view view(Span s) const { return std::string_view(pool).substr(s.offset, s.size); }
  std::vector<SubtitleEntry> toEntries() const;
};
// Null when the text is not JSON.
std::unique_ptr<EntryList> parseEntryList(std::string_view text);
// SaveSubtitle for a decoded list.
bool saveEntryList(App& app, const std::string& sourcePath, const std::string& targetPath, const EntryList& list);

}  // namespace corvane::subcue
