#include <algorithm>
#include <cstring>

#include "base/charset.h"
#include "base/text.h"
#include "subtitle/editsave.h"

// Saving an edited file over its source: the bytes of the source stay as they are
// (encoding, BOM, line ends, numbering, spacing, comments) except where a cue was
// edited, deleted or added. The source is parsed as the editor loaded it; the list the
// editor sends back is matched to its cues in order.
namespace corvane::subcue {

namespace {

// Cues looked ahead for a deleted or added run before a difference counts as an edit.
constexpr size_t kLookahead = 16;

bool blank(std::string_view line) { return text::trimSpace(line).empty(); }

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The source as read: its text with LF line ends (what the readers parse) and where
// the CRs it dropped stood.
struct Source {
  DecodedFile file;
  std::string original;        // the decoded text with its CRs, when it had any
  std::vector<size_t> crAt;    // LF positions (in the LF text) that followed a CR
  std::vector<CueView> cues;
  const SubtitleFormat* format = nullptr;
  std::string_view lf;         // the LF text
  std::string lineEnd = "\n";  // what the file ends its lines with

  std::string_view originalText() const { return original.empty() ? lf : std::string_view(original); }
  size_t at(const char* p) const { return static_cast<size_t>(p - lf.data()); }
  // The position in the original text just before the LF text's position pos.
  size_t orig(size_t pos) const {
    return pos + static_cast<size_t>(std::lower_bound(crAt.begin(), crAt.end(), pos) - crAt.begin());
  }
  size_t lineStart(size_t pos) const {
    const size_t lfBefore = pos == 0 ? std::string_view::npos : lf.rfind('\n', pos - 1);
    return lfBefore == std::string_view::npos ? 0 : lfBefore + 1;
  }
  size_t lineEndAfter(size_t pos) const {
    const size_t end = lf.find('\n', pos);
    return end == std::string_view::npos ? lf.size() : end;
  }
};

bool readSource(const std::string& path, std::string_view encoding, Source& out, std::string* error) {
  if (!readDecoded(path, encoding, out.file, error)) return false;
  const std::string_view text = out.file.text;
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
    out.original = std::string(text);
    size_t dropped = 0;
    size_t lfs = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] != '\n') continue;
      ++lfs;
      if (k > 0 && text[k - 1] == '\r') {
        ++dropped;
        out.crAt.push_back(k - dropped);
      }
    }
    if (out.crAt.size() * 2 > lfs) out.lineEnd = "\r\n";
  }
  out.file.dropCarriageReturns();
  out.lf = out.file.text;
  out.format = &subtitleReaderFor(path);
  out.format->readCues(out.lf, out.cues);
  return true;
}

// The cue text as the format writes it, lines joined by the file's line end. A text's
// trailing line breaks are left out: they would show as an empty line.
std::string formatText(const SubtitleFormat& format, std::string_view text, const std::string& lineEnd) {
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines += c;
  }
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' ')) lines.pop_back();
  std::string out;
  if (format.kind == SubtitleKind::ASS) {
    for (char c : lines) {
      if (c == '\n') {
        out += "\\N";
      } else {
        out += c;
      }
    }
    return out;
  }
  // An empty line would end the cue in SRT and WebVTT: such lines are left out.
  bool first = true;
  size_t pos = 0;
  while (pos <= lines.size()) {
    size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    const std::string_view line = std::string_view(lines).substr(pos, end - pos);
    pos = end + 1;
    if (blank(line)) continue;
    if (!first) out += lineEnd;
    out += line;
    first = false;
  }
  return out;
}

// Builds the new text from the original: copies up to a position, puts text, skips.
class Splicer {
 public:
  explicit Splicer(const Source& source) : source_(source), text_(source.originalText()) {
    out.reserve(text_.size() + 256);
  }
  // Copies the original up to the LF position pos.
  void copyTo(size_t pos) {
    const size_t to = source_.orig(pos);
    if (to > cursor_) out.append(text_.substr(cursor_, to - cursor_));
    cursor_ = std::max(cursor_, to);
  }
  void skipTo(size_t pos) { cursor_ = std::max(cursor_, source_.orig(pos)); }
  void replace(size_t from, size_t to, std::string_view with) {
    copyTo(from);
    out += with;
    skipTo(to);
  }
  void finish() {
    if (cursor_ < text_.size()) out.append(text_.substr(cursor_));
  }
  std::string out;

 private:
  const Source& source_;
  std::string_view text_;
  size_t cursor_ = 0;
};

struct Writer {
  const Source& src;
  const CueSource& cues;
  Splicer splice;
  bool numbered = false;  // SRT numbered 1, 2, 3, ...: kept so after deletes and adds
  bool lineRemoved = false;  // the source cue just before the cursor was removed
  std::array<std::string_view, 7> lastParts{"0", "Default", "", "0", "0", "0", ""};

  Writer(const Source& source, const CueSource& list) : src(source), cues(list), splice(source) {
    if (src.format->kind == SubtitleKind::SRT) {
      numbered = true;
      for (size_t i = 0; i < src.cues.size() && numbered; ++i) numbered = numberSpan(i).second > 0;
    }
  }

  bool same(size_t i, const CueOut& e) const {
    const CueView& c = src.cues[i];
    return e.start == c.start && e.end == c.end && e.text == c.text;
  }

  size_t timingLine(size_t i) const { return src.lineStart(src.at(src.cues[i].start.data())); }

  // The SRT number line above cue i when it reads as the cue's position (i + 1): its
  // start and length; length 0 when there is none.
  std::pair<size_t, size_t> numberSpan(size_t i) const {
    const size_t timing = timingLine(i);
    if (timing == 0) return {0, 0};
    const size_t from = src.lineStart(timing - 1);
    const std::string_view line = src.lf.substr(from, timing - 1 - from);
    const std::string_view digits = text::trimSpace(line);
    if (!allDigits(digits) || digits != std::to_string(i + 1)) return {0, 0};
    return {src.at(digits.data()), digits.size()};
  }

  // Where cue i's lines begin: its number or identifier line, else its timing line.
  size_t blockStart(size_t i) const {
    const size_t timing = timingLine(i);
    if (src.format->kind == SubtitleKind::ASS || timing == 0) return timing;
    const size_t prev = src.lineStart(timing - 1);
    const std::string_view line = src.lf.substr(prev, timing - 1 - prev);
    if (blank(line) || line.find("-->") != std::string_view::npos || line.starts_with("WEBVTT")) return timing;
    return prev;
  }

  size_t textEnd(size_t i) const {
    const CueView& c = src.cues[i];
    if (!c.text.empty()) return src.at(c.text.data()) + c.text.size();
    return src.lineEndAfter(src.at(c.end.data()));
  }

  std::string cueLines(const CueOut& e, size_t number) {
    const std::string& le = src.lineEnd;
    if (src.format->kind == SubtitleKind::ASS) {
      if (e.hasParts) lastParts = e.parts;
      std::string line = "Dialogue: " + std::string(lastParts[0]) + "," + std::string(e.start) + "," +
                         std::string(e.end);
      for (size_t k = 1; k < 7; ++k) line += "," + std::string(lastParts[k]);
      return line + "," + formatText(*src.format, e.text, le);
    }
    std::string block;
    if (src.format->kind == SubtitleKind::SRT) block = std::to_string(number) + le;
    block += std::string(e.start) + " --> " + std::string(e.end);
    const std::string body = formatText(*src.format, e.text, le);
    if (!body.empty()) block += le + body;
    return block;
  }

  // Adds entry e (position j) before source cue i (i == size: after the last).
  void add(size_t i, const CueOut& e, size_t j) {
    const std::string& le = src.lineEnd;
    const bool ass = src.format->kind == SubtitleKind::ASS;
    if (i == 0) {
      const size_t at = blockStart(0);
      splice.copyTo(at);
      splice.out += cueLines(e, j + 1) + (ass ? le : le + le);
      return;
    }
    if (ass && lineRemoved) {
      // The cue before went with its whole line: the new one takes a line of its own there.
      splice.out += cueLines(e, j + 1) + le;
      return;
    }
    splice.copyTo(textEnd(i - 1));
    splice.out += (ass ? le : le + le) + cueLines(e, j + 1);
  }

  void remove(size_t i) {
    lineRemoved = true;
    if (src.format->kind == SubtitleKind::ASS) {
      const size_t from = timingLine(i);
      const size_t end = src.lineEndAfter(from);
      splice.copyTo(from);
      splice.skipTo(std::min(end + 1, src.lf.size()));
      return;
    }
    if (i > 0) {
      splice.copyTo(textEnd(i - 1));
      splice.skipTo(textEnd(i));
      return;
    }
    splice.copyTo(blockStart(0));
    splice.skipTo(src.cues.size() > 1 ? blockStart(1) : textEnd(0));
  }

  // Cue i kept at position j, with the fields of e that differ written over it.
  void keep(size_t i, const CueOut& e, size_t j) {
    const CueView& c = src.cues[i];
    lineRemoved = false;
    if (src.format->kind == SubtitleKind::ASS) lastParts = c.parts;
    if (numbered && j != i) {
      const auto [at, size] = numberSpan(i);
      splice.replace(at, at + size, std::to_string(j + 1));
    }
    if (e.start != c.start) splice.replace(src.at(c.start.data()), src.at(c.start.data()) + c.start.size(), e.start);
    if (e.end != c.end) splice.replace(src.at(c.end.data()), src.at(c.end.data()) + c.end.size(), e.end);
    if (e.text != c.text) {
      const std::string body = formatText(*src.format, e.text, src.lineEnd);
      if (!c.text.empty() || src.format->kind == SubtitleKind::ASS) {
        const size_t from = c.text.empty() ? textEnd(i) : src.at(c.text.data());
        splice.replace(from, from + c.text.size(), body);
      } else if (!body.empty()) {
        // A cue without a text line gets one after its timing line.
        const size_t at = textEnd(i);
        splice.replace(at, at, src.lineEnd + body);
      }
    }
  }

  std::string run() {
    const size_t n = src.cues.size(), m = cues.size();
    size_t i = 0, j = 0;
    while (i < n && j < m) {
      const CueOut e = cues[j];
      if (same(i, e)) {
        keep(i++, e, j++);
        continue;
      }
      size_t k = 1;
      while (k <= kLookahead && i + k < n && !same(i + k, e)) ++k;
      if (k <= kLookahead && i + k < n) {
        while (k-- > 0) remove(i++);
        continue;
      }
      k = 1;
      while (k <= kLookahead && j + k < m && !same(i, cues[j + k])) ++k;
      if (k <= kLookahead && j + k < m) {
        while (k-- > 0) {
          add(i, cues[j], j);
          ++j;
        }
        continue;
      }
      keep(i++, e, j++);
    }
    while (i < n) remove(i++);
    for (; j < m; ++j) add(n, cues[j], j);
    splice.finish();
    return std::move(splice.out);
  }
};

}  // namespace

bool encodeLike(const DecodedFile& source, std::string_view text, std::string& bytes, std::string* note) {
  const std::string_view bom = source.file.view().substr(0, source.bomSize);
  if (source.encoding.empty() || charset::isUtf8(source.encoding)) {
    bytes.assign(bom);
    bytes.append(text);
    return true;
  }
  std::string reason;
  if (charset::fromUtf8(text, source.encoding, bytes, &reason)) {
    bytes.insert(0, bom);
    return true;
  }
  // A character the encoding lacks: the file is kept whole in UTF-8, with a BOM so that
  // players do not read it in the old encoding.
  if (note != nullptr) *note = "新文本含有 " + source.encoding + " 编码无法表示的字符，已改存为 UTF-8";
  bytes = "\xEF\xBB\xBF";
  bytes.append(text);
  return true;
}

bool cuesOverSource(const std::string& sourcePath, std::string_view encoding, const CueSource& cues,
                    std::string& bytes, std::string* note, std::string* error) {
  Source source;
  if (!readSource(sourcePath, encoding, source, error)) return false;
  const SubtitleFormat& format = subtitleFormatOfCue(cues[0].format);
  std::string text;
  if (format.kind == source.format->kind && !source.cues.empty()) {
    text = Writer(source, cues).run();
  } else {
    // Nothing of the source to keep cue by cue: the format's writer, in the file's line ends.
    text = format.write(source.lf, cues);
    if (source.lineEnd != "\n") {
      std::string crlf;
      crlf.reserve(text.size() + text.size() / 16);
      for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
      }
      text = std::move(crlf);
    }
  }
  // What was read of the source is done with: a large file is not held three times.
  std::vector<CueView>().swap(source.cues);
  std::string().swap(source.original);
  source.lf = {};
  source.file.text = {};
  std::string().swap(source.file.owned);
  const DecodedFile& file = source.file;
  if (file.bomSize == 0 && (file.encoding.empty() || charset::isUtf8(file.encoding))) {
    bytes = std::move(text);
    return true;
  }
  return encodeLike(file, text, bytes, note);
}

}  // namespace corvane::subcue
