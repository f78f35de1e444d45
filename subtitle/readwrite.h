#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/cues.h"
#include "subtitle/entrylist.h"

// The readers, previews, stamp rewriters and writers of the formats; the format table
// points to them, and everything else asks the table.
namespace corvane::subcue {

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

// Where a stamp rewriter puts the text it rewrites: runs of the text kept as they are
// and new stamps, in order. A sink can rebuild the text in the bytes it came from.
class StampSink {
 public:
  virtual ~StampSink() = default;
  // The text's bytes [from, to) unchanged.
  virtual void keep(size_t from, size_t to) = 0;
  // A stamp (ASCII) in place of what was skipped.
  virtual void put(std::string_view stamp) = 0;
};

// The stamp rewriters of the formats, on text in UTF-8 or any encoding that keeps
// ASCII as ASCII.
void shiftSRTStamps(std::string_view content, const StampMove& move, StampSink& out);
void shiftASSStamps(std::string_view content, const StampMove& move, StampSink& out);
void shiftVTTStamps(std::string_view content, const StampMove& move, StampSink& out);
// The text with every stamp of the format moved, all else byte for byte.
std::string shiftStampsText(const SubtitleFormat& format, std::string_view content, const StampMove& move);
// The same for UTF-16 text (no BOM): each code unit of ASCII stands for its byte, so the
// stamps are found and rewritten without decoding the text.
// prefix (a BOM) comes first in the result, as it is.
std::string shiftStampsUtf16(const SubtitleFormat& format, std::string_view units, bool bigEndian,
                             const StampMove& move, std::string_view prefix = {});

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
// With a source file (read in encoding; empty: detected) the cues are written over its
// bytes, which keep their encoding, BOM and line ends (see cuesOverSource; *note says
// when it had to become UTF-8); without one the file is UTF-8 with LF line ends.
bool writeCues(const FileWriter& files, const std::string& sourcePath, const std::string& targetPath,
               const CueSource& cues, std::string* error, std::string_view encoding = {},
               std::string* note = nullptr);

}  // namespace corvane::subcue
