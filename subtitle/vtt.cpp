#include <cmath>
#include <cstring>

#include "subtitle/readwrite.h"
#include "subtitle/scan.h"

// WebVTT: a "WEBVTT" header, then blocks separated by empty lines. A cue block is an
// optional identifier line, a timing line "start --> end [settings]" and the text;
// NOTE, STYLE and REGION blocks are not cues. Stamps are "mm:ss.ttt" or "hh:mm:ss.ttt".
namespace corvane::subcue {

namespace {

constexpr std::string_view kArrow = "-->";
constexpr std::string_view kLongStamp = "dd:dd:dd.ddd";
constexpr std::string_view kShortStamp = "dd:dd.ddd";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool blankOnly(std::string_view line) {
  for (char c : line) {
    if (!isBlank(c)) return false;
  }
  return true;
}

// The first word of a block that is not a cue.
bool startsNonCue(std::string_view line) {
  for (std::string_view word : {"WEBVTT", "NOTE", "STYLE", "REGION"}) {
    if (line.starts_with(word) && (line.size() == word.size() || isBlank(line[word.size()]))) return true;
  }
  return false;
}

// Start and end of a timing line; false when it is none.
bool parseTiming(std::string_view line, CueView& cue) {
  const size_t arrow = line.find(kArrow);
  if (arrow == std::string_view::npos) return false;
  cue.start = text::trimSpace(line.substr(0, arrow));
  std::string_view rest = text::trimSpaceLeft(line.substr(arrow + kArrow.size()));
  size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  cue.end = rest.substr(0, end);
  return !cue.start.empty();
}

void parseBlock(std::string_view block, int64_t& count, std::vector<CueView>& out) {
  // Leading empty lines were separators.
  while (!block.empty() && block.front() == '\n') block.remove_prefix(1);
  if (block.empty() || startsNonCue(block)) return;
  size_t lf = block.find('\n');
  std::string_view first = block.substr(0, lf);
  CueView cue;
  if (!parseTiming(first, cue)) {
    // An identifier line, then the timing line.
    if (lf == std::string_view::npos) return;
    block.remove_prefix(lf + 1);
    lf = block.find('\n');
    if (!parseTiming(block.substr(0, lf), cue)) return;
  }
  if (lf != std::string_view::npos) cue.text = text::trimSpace(block.substr(lf + 1));
  cue.index = ++count;
  out.push_back(cue);
}

// Stamp length at pos, 0 when none stands there.
size_t stampAt(std::string_view text, size_t pos) {
  if (subtext::matchesAt(text, pos, kLongStamp)) return kLongStamp.size();
  if (subtext::matchesAt(text, pos, kShortStamp)) return kShortStamp.size();
  return 0;
}

void putShifted(StampSink& out, std::string_view stamp, const StampMove& move) {
  const StampSyntax& syntax = subtitleFormat(SubtitleKind::VTT).stamp;
  const int64_t total = syntax.moved(stamp, move);
  std::string full;
  syntax.append(full, total);
  // A stamp without hours keeps that form while it fits.
  if (stamp.size() == kShortStamp.size() && total < 3600 * 1000) full.erase(0, 3);
  out.put(full);
}

}  // namespace

void parseVTTViews(std::string_view content, std::vector<CueView>& out) {
  reserveCues(out, content.size() / 48);
  int64_t count = 0;
  size_t blockStart = 0;
  size_t pos = 0;
  // Blocks end at a line that is empty or holds only blanks.
  while (pos <= content.size()) {
    const void* lf = std::memchr(content.data() + pos, '\n', content.size() - pos);
    const size_t end = lf == nullptr ? content.size() : static_cast<size_t>(static_cast<const char*>(lf) - content.data());
    if (blankOnly(content.substr(pos, end - pos))) {
      if (pos > blockStart) parseBlock(content.substr(blockStart, pos - blockStart), count, out);
      blockStart = end + 1;
    }
    if (lf == nullptr) break;
    pos = end + 1;
  }
  if (blockStart < content.size()) parseBlock(content.substr(blockStart), count, out);
}

std::string vttVisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void previewVTT(std::string_view content, std::vector<std::string>& out) {
  bool inText = false;
  forEachLine(content, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(kArrow) != std::string_view::npos) {
      inText = true;
    } else if (blankOnly(line)) {
      inText = false;
    } else if (inText) {
      const std::string shown = vttVisibleText(line);
      const std::string_view trimmed = text::trimSpace(shown);
      if (!trimmed.empty()) out.emplace_back(trimmed);
      if (out.size() >= kPreviewLines) return false;
    }
    return true;
  });
}

std::string writeVTT(std::string_view, const CueSource& cues) {
  std::string out = "WEBVTT\n";
  for (size_t i = 0; i < cues.size(); ++i) {
    const CueOut e = cues[i];
    out += '\n';
    out += e.start;
    out += " --> ";
    out += e.end;
    out += '\n';
    // An empty line would end the cue.
    std::string text = e.text.find('\r') != std::string_view::npos ? text::crlfToLf(e.text) : std::string(e.text);
    forEachLine(text, [&](std::string_view line) {
      if (!blankOnly(line)) {
        out += line;
        out += '\n';
      }
      return true;
    });
  }
  return out;
}

// The two stamps of every timing line; everything else byte for byte.
void shiftVTTStamps(std::string_view content, const StampMove& offset, StampSink& out) {
  size_t pos = 0;  // copied up to here
  size_t lineStart = 0;
  while (lineStart <= content.size()) {
    const void* lf = std::memchr(content.data() + lineStart, '\n', content.size() - lineStart);
    const size_t lineEnd =
        lf == nullptr ? content.size() : static_cast<size_t>(static_cast<const char*>(lf) - content.data());
    const std::string_view line = content.substr(lineStart, lineEnd - lineStart);
    const size_t arrow = line.find(kArrow);
    if (arrow != std::string_view::npos) {
      size_t s = 0;
      while (s < arrow && isBlank(line[s])) ++s;
      size_t e = arrow + kArrow.size();
      while (e < line.size() && isBlank(line[e])) ++e;
      const size_t startLen = stampAt(line, s);
      const size_t endLen = stampAt(line, e);
      if (startLen > 0 && endLen > 0) {
        out.keep(pos, lineStart + s);
        putShifted(out, line.substr(s, startLen), offset);
        out.keep(lineStart + s + startLen, lineStart + e);
        putShifted(out, line.substr(e, endLen), offset);
        pos = lineStart + e + endLen;
      }
    }
    if (lf == nullptr) break;
    lineStart = lineEnd + 1;
  }
  out.keep(pos, content.size());
}

}  // namespace corvane::subcue
