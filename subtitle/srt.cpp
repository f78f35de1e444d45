#include <cstdio>
#include <cstring>

#include "subtitle/readwrite.h"
#include "subtitle/scan.h"

// SRT: numbered blocks of a time line "start --> end" and text, separated by empty lines.
namespace corvane::subcue {

namespace {

constexpr std::string_view kArrow = " --> ";
// A longer line ends the preview, as a line-reading buffer of this size would.
constexpr size_t kPreviewMaxLine = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A line of only blanks separates cues as an empty one does.
bool blankOnly(std::string_view line) {
  for (char c : line) {
    if (!isBlank(c)) return false;
  }
  return true;
}

// The next separator at or after pos: the LF that ends a text line, and the position
// after the LF ending the empty (or blank-only) line that follows it. npos when none.
size_t findBlankLine(std::string_view text, size_t pos, size_t* after) {
  while (pos < text.size()) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (lf == nullptr) return std::string_view::npos;
    size_t at = static_cast<const char*>(lf) - text.data();
    size_t p = at + 1;
    while (p < text.size() && isBlank(text[p])) ++p;
    if (p < text.size() && text[p] == '\n') {
      *after = p + 1;
      return at;
    }
    pos = at + 1;
  }
  return std::string_view::npos;
}

// The number above a time line; 0 when it cannot be read.
int64_t readCueNumber(std::string_view line) {
  size_t pos = 0;
  int64_t value = 0;
  return subtext::scanInt(line, pos, value) ? value : 0;
}

void parseSRTBlock(std::string_view block, int64_t& count, std::vector<CueView>& out) {
  block = text::trimSpace(block);
  if (block.empty()) return;
  size_t lineStart = 0;
  size_t prevStart = std::string_view::npos;
  for (;;) {
    size_t lf = block.find('\n', lineStart);
    size_t lineEnd = lf == std::string_view::npos ? block.size() : lf;
    std::string_view line = block.substr(lineStart, lineEnd - lineStart);
    size_t arrow = line.find(kArrow);
    if (arrow != std::string_view::npos) {
      CueView cue;
      cue.start = text::trimSpace(line.substr(0, arrow));
      cue.end = text::trimSpace(line.substr(arrow + kArrow.size()));
      int64_t number = 0;
      if (prevStart != std::string_view::npos) {
        number = readCueNumber(block.substr(prevStart, lineStart - 1 - prevStart));
      }
      ++count;
      cue.index = number == 0 ? count : number;
      if (lf != std::string_view::npos) cue.text = text::trimSpace(block.substr(lf + 1));
      out.push_back(cue);
      return;
    }
    if (lf == std::string_view::npos) return;  // no time line: not a cue
    prevStart = lineStart;
    lineStart = lf + 1;
  }
}

// An empty line would end the cue for every reader, so it is left out; CR LF pairs
// count as LF first so that "\r" alone cannot hide an empty line.
void appendSRTText(std::string& out, std::string_view text) {
  std::string normalized;
  if (text.find('\r') != std::string_view::npos) {
    normalized = text::crlfToLf(text);
    text = normalized;
  }
  bool first = true;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (blankOnly(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
}

}  // namespace

void parseSRTViews(std::string_view content, std::vector<CueView>& out) {
  reserveCues(out, content.size() / 48);
  int64_t count = 0;
  size_t pos = 0;
  for (;;) {
    size_t after = 0;
    size_t sep = findBlankLine(content, pos, &after);
    if (sep == std::string_view::npos) {
      parseSRTBlock(content.substr(pos), count, out);
      return;
    }
    parseSRTBlock(content.substr(pos, sep - pos), count, out);
    pos = after;
  }
}

void previewSRT(std::string_view content, std::vector<std::string>& out) {
  bool afterTimeLine = false;
  forEachLine(content, [&](std::string_view line) {
    if (line.size() >= kPreviewMaxLine) return false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("-->") != std::string_view::npos) {
      afterTimeLine = true;
    } else if (blankOnly(line)) {
      afterTimeLine = false;
    } else if (afterTimeLine) {
      out.emplace_back(line);
      if (out.size() >= kPreviewLines) return false;
    }
    return true;
  });
}

// Renumbered from 1, LF line ends; the source is not needed.
std::string writeSRT(std::string_view, const CueSource& entries) {
  std::string out;
  size_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CueOut e = entries[i];
    total += e.start.size() + e.end.size() + e.text.size() + 16;
  }
  out.reserve(total);
  prefault(out.data(), total);
  char number[24];
  int64_t n = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CueOut e = entries[i];
    int len = std::snprintf(number, sizeof number, "%lld\n", static_cast<long long>(++n));
    out.append(number, static_cast<size_t>(len));
    out += e.start;
    out += kArrow;
    out += e.end;
    out += '\n';
    appendSRTText(out, e.text);
    out += "\n\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += '\n';
  return out;
}

// Every stamp, leftmost first, not overlapping, wherever it stands. The colons in
// order give the candidates in order, as a stamp's first ':' is at a fixed offset.
void shiftSRTStamps(std::string_view content, const StampMove& offset, StampSink& out) {
  const StampSyntax& stamp = subtitleFormat(SubtitleKind::SRT).stamp;
  // Written with "." before the milliseconds, and kept so.
  StampSyntax dotted = stamp;
  dotted.separator = '.';
  dotted.pattern = "dd:dd:dd.ddd";
  const size_t colonAt = stamp.pattern.find(':');
  size_t pos = 0;  // copied up to here
  size_t scan = colonAt;
  while (scan < content.size()) {
    const void* colon = std::memchr(content.data() + scan, ':', content.size() - scan);
    if (colon == nullptr) break;
    const size_t c = static_cast<size_t>(static_cast<const char*>(colon) - content.data());
    const size_t at = c - colonAt;
    const StampSyntax* syntax = nullptr;
    if (at < pos) {
    } else if (subtext::matchesAt(content, at, stamp.pattern)) {
      syntax = &stamp;
    } else if (subtext::matchesAt(content, at, dotted.pattern)) {
      syntax = &dotted;
    }
    if (syntax != nullptr) {
      out.keep(pos, at);
      out.put(syntax->shift(content.substr(at, stamp.pattern.size()), offset));
      pos = at + stamp.pattern.size();
      scan = pos + colonAt;
    } else {
      scan = c + 1;
    }
  }
  out.keep(pos, content.size());
}

}  // namespace corvane::subcue
