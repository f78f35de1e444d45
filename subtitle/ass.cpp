#include <re2/re2.h>

#include <cstring>

#include "subtitle/markup.h"
#include "subtitle/readwrite.h"
#include "subtitle/scan.h"

// ASS and SSA: a script whose cues are the "Dialogue:" lines of its events, ten fields
// separated by commas, the text last.
namespace corvane::subcue {

namespace {

using Parts = std::array<std::string_view, 7>;

constexpr std::string_view kDialogue = "Dialogue:";
constexpr std::string_view kMarked = "Marked=";
constexpr int kPreviewDialogues = 20;

// Splits "rest" at its first nine commas; false when there are fewer.
bool splitDialogue(std::string_view rest, CueView& cue) {
  std::string_view fields[10];
  size_t pos = 0;
  for (int i = 0; i < 9; ++i) {
    const void* comma = std::memchr(rest.data() + pos, ',', rest.size() - pos);
    if (comma == nullptr) return false;
    size_t at = static_cast<const char*>(comma) - rest.data();
    fields[i] = rest.substr(pos, at - pos);
    pos = at + 1;
  }
  fields[9] = rest.substr(pos);
  cue.start = fields[1];
  cue.end = fields[2];
  cue.text = fields[9];
  cue.parts = {fields[0], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]};
  return true;
}

// A line break inside an ASS text must stay inside the event line: "\N".
void appendASSText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      out += "\\N";
    } else {
      out += c;
    }
  }
}

void appendDialogue(std::string& out, const Parts& parts, const CueOut& e) {
  out += "Dialogue: ";
  out += parts[0];
  out += ',';
  out += e.start;
  out += ',';
  out += e.end;
  for (size_t i = 1; i < 7; ++i) {
    out += ',';
    out += parts[i];
  }
  out += ',';
  appendASSText(out, e.text);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void parseASSViews(std::string_view content, std::vector<CueView>& out) {
  reserveCues(out, content.size() / 96);
  int64_t count = 0;
  forEachLine(content, [&](std::string_view line) {
    CueView cue;
    if (parseDialogueLine(line, cue)) {
      cue.index = ++count;
      out.push_back(cue);
    }
    return true;
  });
}

bool parseDialogueLine(std::string_view line, CueView& cue) {
  if (line.size() < kDialogue.size() || std::memcmp(line.data(), kDialogue.data(), kDialogue.size()) != 0) {
    return false;
  }
  return splitDialogue(text::trimSpace(line.substr(kDialogue.size())), cue);
}

std::string assVisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool drawing = false;
  walkAssText(
      text,
      [&](std::string_view block) {
        // The last \p<n> of the block sets the mode: 0 ends drawing, anything else starts it.
        for (size_t p = block.find("\\p"); p != std::string_view::npos; p = block.find("\\p", p + 2)) {
          size_t d = p + 2;
          if (d >= block.size() || !isDigit(block[d])) continue;
          int64_t level = 0;
          while (d < block.size() && isDigit(block[d]) && level < 1000) level = level * 10 + (block[d++] - '0');
          drawing = level != 0;
        }
      },
      [&](bool hardSpace) {
        if (!drawing) out += hardSpace ? ' ' : '\n';
      },
      [&](char c) {
        if (!drawing) out += c;
      });
  return out;
}

void previewASS(std::string_view content, std::vector<std::string>& out) {
  // A field never runs past its line, so a short Dialogue line cannot swallow the next.
  static const RE2 dialogue(
      "(?m)^Dialogue:[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,[^,\\n]*,(.+)$");
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece match[2];
  size_t pos = 0;
  for (int n = 0; n < kPreviewDialogues && pos <= content.size(); ++n) {
    if (!dialogue.Match(text, pos, text.size(), RE2::UNANCHORED, match, 2)) break;
    size_t matchEnd = static_cast<size_t>(match[0].data() - text.data()) + match[0].size();
    // An empty match cannot happen ((.+) needs a character), but never loop in place.
    pos = match[0].empty() ? matchEnd + 1 : matchEnd;
    std::string_view raw(match[1].data(), match[1].size());
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = assVisibleText(raw);
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    std::string_view trimmed = text::trimSpace(line);
    if (trimmed.empty()) continue;
    out.emplace_back(trimmed);
    if (out.size() >= kPreviewLines) return;
  }
}

// The source with its Dialogue lines replaced, removed or extended by the cues.
std::string writeASS(std::string_view source, const CueSource& entries) {
  std::string normalized;
  if (std::memchr(source.data(), '\r', source.size()) != nullptr) {
    normalized = text::crlfToLf(source);
    source = normalized;
  }
  std::string_view body = source;
  const bool finalLineEnd = !body.empty() && body.back() == '\n';
  if (finalLineEnd) body.remove_suffix(1);

  std::vector<std::string_view> lines;
  if (!source.empty()) {
    lines.reserve(body.size() / 64 + 16);
    size_t pos = 0;
    for (;;) {
      const void* lf = std::memchr(body.data() + pos, '\n', body.size() - pos);
      if (lf == nullptr) {
        lines.push_back(body.substr(pos));
        break;
      }
      size_t at = static_cast<const char*>(lf) - body.data();
      lines.push_back(body.substr(pos, at - pos));
      pos = at + 1;
    }
  }

  // Cues beyond the file's Dialogue lines go after the last one.
  size_t lastDialogue = std::string_view::npos;
  for (size_t i = lines.size(); i-- > 0;) {
    CueView cue;
    if (parseDialogueLine(lines[i], cue)) {
      lastDialogue = i;
      break;
    }
  }

  // Added cues without fields of their own borrow them from the nearest earlier cue.
  static const Parts kDefaults = {"0", "Default", "", "0", "0", "0", ""};
  Parts last = kDefaults;

  size_t total = source.size() + entries.size() * 16 + 64;
  for (size_t i = 0; i < entries.size(); ++i) total += entries[i].text.size();
  std::string out;
  out.reserve(total);
  prefault(out.data(), total);
  bool firstLine = true;
  auto startLine = [&] {
    if (!firstLine) out += '\n';
    firstLine = false;
  };
  size_t k = 0;  // next cue to place
  auto appendRest = [&] {
    for (; k < entries.size(); ++k) {
      const CueOut e = entries[k];
      if (e.hasParts) last = e.parts;
      startLine();
      appendDialogue(out, last, e);
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    CueView cue;
    if (!parseDialogueLine(lines[i], cue)) {
      startLine();
      out += lines[i];
    } else if (k < entries.size()) {
      const CueOut e = entries[k++];
      if (e.hasParts) last = e.parts;
      startLine();
      appendDialogue(out, e.hasParts ? last : cue.parts, e);
    }
    // else: the cue of this line was deleted, and so is the line
    if (i == lastDialogue) appendRest();
  }
  appendRest();  // no Dialogue line at all: at the end
  if (finalLineEnd) out += '\n';
  return out;
}

// Every "Dialogue:" + white space + layer number + "," + start + "," + end, leftmost
// first; white space is tab, LF, FF, CR and space.
void shiftASSStamps(std::string_view content, const StampMove& offset, StampSink& out) {
  const StampSyntax& stamp = subtitleFormat(SubtitleKind::ASS).stamp;
  const std::string_view pattern = stamp.pattern;
  size_t pos = 0;
  for (;;) {
    const size_t at = content.find(kDialogue, pos);
    if (at == std::string_view::npos) break;
    size_t p = at + kDialogue.size();
    while (p < content.size() && (content[p] == ' ' || content[p] == '\t' || content[p] == '\n' || content[p] == '\f' ||
                                  content[p] == '\r')) {
      ++p;
    }
    // SSA writes the first field as "Marked=0".
    if (content.substr(p, kMarked.size()) == kMarked) p += kMarked.size();
    const size_t digits = p;
    while (p < content.size() && isDigit(content[p])) ++p;
    if (p == digits || p >= content.size() || content[p] != ',' || !subtext::matchesAt(content, p + 1, pattern) ||
        p + 1 + pattern.size() >= content.size() || content[p + 1 + pattern.size()] != ',' ||
        !subtext::matchesAt(content, p + 2 + pattern.size(), pattern)) {
      // Not an event here; the copy goes on from the next candidate.
      out.keep(pos, at + 1);
      pos = at + 1;
      continue;
    }
    const size_t start = p + 1;
    const size_t end = start + pattern.size() + 1;
    out.keep(pos, start);
    out.put(stamp.shift(content.substr(start, pattern.size()), offset));
    out.keep(end - 1, end);
    out.put(stamp.shift(content.substr(end, pattern.size()), offset));
    pos = end + pattern.size();
  }
  out.keep(pos, content.size());
}

}  // namespace corvane::subcue
