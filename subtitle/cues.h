#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/operations.h"
#include "app/records.h"
#include "subtitle/format.h"

// Cues as views into the file text: the readers work on these so that a large file
// costs one pass and no copy per field; records are made only where needed.
namespace corvane::subcue {

// Subtitle files larger than this are refused rather than read.
inline constexpr uint64_t kMaxSubtitleBytes = uint64_t{512} << 20;
std::string tooLargeMessage(const std::string& path);

// A file's bytes: mapped where the file allows it (no copy, no fresh pages), read otherwise.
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
};
bool readDecoded(const std::string& path, std::string_view choice, DecodedFile& out, std::string* error);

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
  DecodedFile file;     // the file as read and decoded
  const SubtitleFormat* format = &subtitleFormat(SubtitleKind::SRT);
  std::vector<CueView> cues;
};

// Room for about expected more cues, in large pages where the system allows.
inline void reserveCues(std::vector<CueView>& out, size_t expected) {
  out.reserve(out.size() + expected);
  adviseLarge(out.data(), out.capacity() * sizeof(CueView));
}

// Readers of the formats (see the format table), on content with LF line ends.
void parseSRTViews(std::string_view content, std::vector<CueView>& out);
void parseASSViews(std::string_view content, std::vector<CueView>& out);
void parseVTTViews(std::string_view content, std::vector<CueView>& out);
// One line (no LF): true when it is a Dialogue line the reader takes; fills all but index.
bool parseDialogueLine(std::string_view line, CueView& cue);

// How many lines a preview shows at the most.
inline constexpr size_t kPreviewLines = 6;
void previewSRT(std::string_view content, std::vector<std::string>& out);
void previewASS(std::string_view content, std::vector<std::string>& out);
void previewVTT(std::string_view content, std::vector<std::string>& out);

// What an ASS text shows: override blocks left out, "\N" and "\n" as LF, "\h" as a
// blank, drawing-mode text ("{\p1}m 0 0 l ...") skipped.
std::string assVisibleText(std::string_view text);
// What a WebVTT text shows: its tags ("<i>", "<v Name>", "<00:01.000>") left out.
std::string vttVisibleText(std::string_view text);

// Reads and parses a file by the reader its extension selects. False, with the reason
// in error ("读取字幕失败: ..."), when the file cannot be read.
// The file is decoded by the encoding chosen, or detected when choice is empty.
bool loadCues(const std::string& path, LoadedCues& out, std::string* error, std::string_view choice = {});
// LoadSubtitle answered as JSON text directly: 100,000 cues built as json values first
// cost several times the reading.
std::string loadSubtitleJsonText(App& app, const std::string& path, const std::string& encoding = {});

SubtitleEntry toEntry(const CueView& cue, const SubtitleFormat& format);

// The stamp rewriters of the formats.
std::string shiftSRTStamps(std::string_view content, const StampMove& move);
std::string shiftASSStamps(std::string_view content, const StampMove& move);
std::string shiftVTTStamps(std::string_view content, const StampMove& move);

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
  // Members of a list of texts: a run in partSpans.
  struct Run {
    size_t first = 0;
    size_t count = 0;
  };
  // Where a field's value is kept: a number as it is, a text in pool.
  template <typename T>
  using Slot = std::conditional_t<std::is_same_v<T, int64_t>, int64_t,
                                  std::conditional_t<std::is_same_v<T, std::string>, Span, Run>>;
  template <typename Seq>
  struct SlotsOf;
  template <size_t... I>
  struct SlotsOf<std::index_sequence<I...>> {
    using type = std::tuple<
        Slot<FieldType<SubtitleEntry, std::tuple_element_t<I, std::remove_const_t<decltype(RecordFields<
                                                                       SubtitleEntry>::list)>>>>...>;
  };
  // One cue: a slot for each field of SubtitleEntry, in the order of its field list.
  using Entry = typename SlotsOf<std::make_index_sequence<kFieldCount<SubtitleEntry>>>::type;

  // All texts of all cues in one block: 100,000 cues are not 800,000 allocations.
  std::string pool;
  std::vector<Entry> entries;
  std::vector<Span> partSpans;

  std::string_view view(Span s) const { return std::string_view(pool).substr(s.offset, s.size); }
  template <auto Member>
  const auto& slot(const Entry& e) const {
    return std::get<fieldIndex<SubtitleEntry, Member>()>(e);
  }
  template <auto Member>
  std::string_view text(const Entry& e) const {
    return view(slot<Member>(e));
  }
  std::vector<SubtitleEntry> toEntries() const;
};
// Null when the text is not JSON.
std::unique_ptr<EntryList> parseEntryList(std::string_view text);

// One cue to write, whichever form the list has.
struct CueOut {
  std::string_view start, end, text, format;
  bool hasParts = false;
  std::array<std::string_view, 7> parts{};
};

// The cues a writer writes: records, or a decoded list, without copying either.
class CueSource {
 public:
  explicit CueSource(const std::vector<SubtitleEntry>& entries) : entries_(&entries) {}
  explicit CueSource(const EntryList& list) : list_(&list) {}

  size_t size() const { return entries_ != nullptr ? entries_->size() : list_->entries.size(); }
  CueOut operator[](size_t i) const {
    CueOut c;
    if (entries_ != nullptr) {
      const SubtitleEntry& e = (*entries_)[i];
      c = {e.Start, e.End, e.Text, e.Format};
      c.hasParts = e.AssParts.size() == 7;
      if (c.hasParts) {
        for (size_t k = 0; k < 7; ++k) c.parts[k] = e.AssParts[k];
      }
      return c;
    }
    const auto& e = list_->entries[i];
    c = {list_->text<&SubtitleEntry::Start>(e), list_->text<&SubtitleEntry::End>(e),
         list_->text<&SubtitleEntry::Text>(e), list_->text<&SubtitleEntry::Format>(e)};
    const EntryList::Run parts = list_->slot<&SubtitleEntry::AssParts>(e);
    c.hasParts = parts.count == 7;
    if (c.hasParts) {
      for (size_t k = 0; k < 7; ++k) c.parts[k] = list_->view(list_->partSpans[parts.first + k]);
    }
    return c;
  }

 private:
  const std::vector<SubtitleEntry>* entries_ = nullptr;
  const EntryList* list_ = nullptr;
};

// Writers of the formats (see the format table).
std::string writeSRT(std::string_view source, const CueSource& cues);
std::string writeASS(std::string_view source, const CueSource& cues);
std::string writeVTT(std::string_view source, const CueSource& cues);

// Writes the cues to target in the format of the first one: false, with the reason in
// error, when there are none or a step fails.
// The file written is UTF-8; a source the writer keeps is read in encoding (empty: detected).
bool writeCues(const std::string& sourcePath, const std::string& targetPath, const CueSource& cues,
               std::string* error, std::string_view encoding = {});
// SaveSubtitle for a decoded list.
bool saveEntryList(App& app, const std::string& sourcePath, const std::string& targetPath, const EntryList& list,
                   std::string_view encoding = {});

}  // namespace corvane::subcue
