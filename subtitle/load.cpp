#include <re2/re2.h>

#include <cstring>

#include "app/files.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "subtitle/text.h"

namespace corvane {

namespace subcue {

namespace {

constexpr std::string_view kArrow = " --> ";
constexpr std::string_view kDialogue = "Dialogue:";

// Position of the next "\n\n" at or after pos, or npos.
size_t findBlankLine(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (lf == nullptr) return std::string_view::npos;
    size_t at = static_cast<const char*>(lf) - text.data();
    if (at + 1 < text.size() && text[at + 1] == '\n') return at;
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

}  // namespace

void parseSRTViews(std::string_view content, std::vector<CueView>& out) {
  out.reserve(out.size() + content.size() / 48);
  adviseLarge(out.data(), out.capacity() * sizeof(CueView));
  int64_t count = 0;
  size_t pos = 0;
  for (;;) {
    size_t sep = findBlankLine(content, pos);
    if (sep == std::string_view::npos) {
      parseSRTBlock(content.substr(pos), count, out);
      return;
    }
    parseSRTBlock(content.substr(pos, sep - pos), count, out);
    pos = sep + 2;
  }
}

void parseASSViews(std::string_view content, std::vector<CueView>& out) {
  out.reserve(out.size() + content.size() / 96);
  adviseLarge(out.data(), out.capacity() * sizeof(CueView));
  int64_t count = 0;
  size_t pos = 0;
  while (pos <= content.size()) {
    const void* lf = std::memchr(content.data() + pos, '\n', content.size() - pos);
    size_t end = lf == nullptr ? content.size() : static_cast<const char*>(lf) - content.data();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    CueView cue;
    if (!parseDialogueLine(line, cue)) continue;
    cue.index = ++count;
    out.push_back(cue);
  }
}

bool parseDialogueLine(std::string_view line, CueView& cue) {
  if (line.size() < kDialogue.size() || std::memcmp(line.data(), kDialogue.data(), kDialogue.size()) != 0) {
    return false;
  }
  return splitDialogue(text::trimSpace(line.substr(kDialogue.size())), cue);
}

bool isASSPath(std::string_view path) {
  std::string ext = toLowerAscii(extensionOf(path));
  return ext == ".ass" || ext == ".ssa";
}

bool loadCues(App& app, const std::string& path, LoadedCues& out) {
  out.cues.clear();
  std::string error;
  if (!out.file.read(path, &error)) {
    app.log("error", "读取字幕失败: " + error);
    return false;
  }
  std::string_view text = out.file.view();
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
    out.content = text::crlfToLf(text);
    text = out.content;
  }
  out.ass = isASSPath(path);
  if (out.ass) {
    parseASSViews(text, out.cues);
  } else {
    parseSRTViews(text, out.cues);
  }
  return true;
}

SubtitleEntry toEntry(const CueView& cue, bool ass) {
  SubtitleEntry e;
  e.Index = cue.index;
  e.Start = cue.start;
  e.End = cue.end;
  e.Text = cue.text;
  e.Format = ass ? "ass" : "srt";
  if (ass) {
    e.AssParts.reserve(7);
    for (auto part : cue.parts) e.AssParts.emplace_back(part);
  }
  return e;
}

}  // namespace subcue

namespace {

std::vector<SubtitleEntry> toEntries(const std::vector<subcue::CueView>& cues, bool ass) {
  std::vector<SubtitleEntry> out;
  out.reserve(cues.size());
  for (const auto& cue : cues) out.push_back(subcue::toEntry(cue, ass));
  return out;
}

constexpr size_t kPreviewLines = 6;
constexpr int kPreviewDialogues = 20;
// A longer line ends the preview, as a line-reading buffer of this size would.
constexpr size_t kPreviewMaxLine = 64 * 1024;

void previewASS(std::string_view content, std::vector<std::string>& out) {
  static const RE2 dialogue("(?m)^Dialogue:[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,(.+)$");
  static const RE2 overrideBlock("\\{[^}]*\\}");
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece match[2];
  size_t pos = 0;
  for (int n = 0; n < kPreviewDialogues && pos <= content.size(); ++n) {
    if (!dialogue.Match(text, pos, text.size(), RE2::UNANCHORED, match, 2)) break;
    size_t matchEnd = static_cast<size_t>(match[0].data() - text.data()) + match[0].size();
    // An empty match cannot happen ((.+) needs a character), but never loop in place.
    pos = match[0].empty() ? matchEnd + 1 : matchEnd;
    std::string line(match[1].data(), match[1].size());
    RE2::GlobalReplace(&line, overrideBlock, "");
    std::string spaced;
    spaced.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'N') {
        spaced += ' ';
        ++i;
      } else {
        spaced += line[i];
      }
    }
    std::string_view trimmed = text::trimSpace(spaced);
    if (trimmed.empty()) continue;
    out.emplace_back(trimmed);
    if (out.size() >= kPreviewLines) return;
  }
}

void previewSRT(std::string_view content, std::vector<std::string>& out) {
  bool afterTimeLine = false;
  size_t pos = 0;
  while (pos < content.size()) {
    const void* lf = std::memchr(content.data() + pos, '\n', content.size() - pos);
    size_t end = lf == nullptr ? content.size() : static_cast<const char*>(lf) - content.data();
    std::string_view line = content.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() >= kPreviewMaxLine) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("-->") != std::string_view::npos) {
      afterTimeLine = true;
    } else if (line.empty()) {
      afterTimeLine = false;
    } else if (afterTimeLine) {
      out.emplace_back(line);
      if (out.size() >= kPreviewLines) return;
    }
  }
}

}  // namespace

std::vector<SubtitleEntry> parseSRTEntries(std::string_view content) {
  std::vector<subcue::CueView> cues;
  subcue::parseSRTViews(content, cues);
  return toEntries(cues, false);
}

std::vector<SubtitleEntry> parseASSEntries(std::string_view content) {
  std::vector<subcue::CueView> cues;
  subcue::parseASSViews(content, cues);
  return toEntries(cues, true);
}

std::vector<SubtitleEntry> LoadSubtitle(App& app, const std::string& path) {
  subcue::LoadedCues loaded;
  if (!subcue::loadCues(app, path, loaded)) return {};
  return toEntries(loaded.cues, loaded.ass);
}

std::vector<std::string> ReadSubtitlePreview(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  std::string content;
  if (!readWholeFile(path, content)) return out;
  if (subcue::isASSPath(path)) {
    previewASS(content, out);
  } else {
    previewSRT(content, out);
  }
  return out;
}

}  // namespace corvane
