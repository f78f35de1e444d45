#include <array>
#include <cstring>

#include "app/files.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "subtitle/text.h"

namespace corvane {

namespace {

using Parts = std::array<std::string_view, 7>;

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
    if (line.empty()) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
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

// One cue to write, whichever form the list has.
struct Cue {
  std::string_view start, end, text, format;
  bool hasParts = false;
  Parts parts{};
};

struct EntryVector {
  const std::vector<SubtitleEntry>& entries;
  size_t size() const { return entries.size(); }
  Cue operator[](size_t i) const {
    const SubtitleEntry& e = entries[i];
    Cue c{e.Start, e.End, e.Text, e.Format};
    c.hasParts = e.AssParts.size() == 7;
    if (c.hasParts) {
      for (size_t k = 0; k < 7; ++k) c.parts[k] = e.AssParts[k];
    }
    return c;
  }
};

struct PackedList {
  const subcue::EntryList& list;
  size_t size() const { return list.entries.size(); }
  Cue operator[](size_t i) const {
    const auto& e = list.entries[i];
    Cue c{list.view(e.start), list.view(e.end), list.view(e.text), list.view(e.format)};
    c.hasParts = e.partCount == 7;
    if (c.hasParts) {
      for (size_t k = 0; k < 7; ++k) c.parts[k] = list.view(list.partSpans[e.firstPart + k]);
    }
    return c;
  }
};

void appendDialogue(std::string& out, const Parts& parts, const Cue& e) {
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

template <typename List>
std::string buildSRT(const List& entries) {
  std::string out;
  size_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Cue e = entries[i];
    total += e.start.size() + e.end.size() + e.text.size() + 16;
  }
  out.reserve(total);
  subcue::prefault(out.data(), total);
  char number[24];
  int64_t n = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Cue e = entries[i];
    int len = std::snprintf(number, sizeof number, "%lld\n", static_cast<long long>(++n));
    out.append(number, static_cast<size_t>(len));
    out += e.start;
    out += " --> ";
    out += e.end;
    out += '\n';
    appendSRTText(out, e.text);
    out += "\n\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += '\n';
  return out;
}

template <typename List>
std::string buildASS(std::string_view source, const List& entries) {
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
    subcue::CueView cue;
    if (subcue::parseDialogueLine(lines[i], cue)) {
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
  subcue::prefault(out.data(), total);
  bool firstLine = true;
  auto startLine = [&] {
    if (!firstLine) out += '\n';
    firstLine = false;
  };
  size_t k = 0;  // next cue to place
  auto appendRest = [&] {
    for (; k < entries.size(); ++k) {
      const Cue e = entries[k];
      if (e.hasParts) last = e.parts;
      startLine();
      appendDialogue(out, last, e);
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    subcue::CueView cue;
    if (!subcue::parseDialogueLine(lines[i], cue)) {
      startLine();
      out += lines[i];
    } else if (k < entries.size()) {
      const Cue e = entries[k++];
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

template <typename List>
bool save(App& app, const std::string& sourcePath, const std::string& targetPath, const List& entries) {
  if (entries.size() == 0) {
    app.log("error", "字幕内容为空");
    return false;
  }
  // A bare file name is written to the current folder.
  const std::string parent = dirName(targetPath);
  const std::string folder = parent.empty() ? std::string(".") : parent;
  if (!makeDirs(folder)) {
    app.log("error", "创建目录失败");
    return false;
  }
  std::string content;
  const std::string_view format = entries[0].format;
  if (format == "ass" || format == "ssa") {
    subcue::FileBytes source;
    std::string error;
    if (!source.read(sourcePath, &error)) {
      app.log("error", "读取原始文件失败: " + error);
      return false;
    }
    content = buildASS(source.view(), entries);
  } else {
    content = buildSRT(entries);
  }
  std::string error;
  if (!writeWholeFile(targetPath, content, &error)) {
    app.log("error", "保存失败: " + error);
    return false;
  }
  app.log("ok", "字幕已保存 → " + baseName(targetPath));
  return true;
}

}  // namespace

std::string buildSRTContent(const std::vector<SubtitleEntry>& entries) { return buildSRT(EntryVector{entries}); }

std::string buildASSContent(std::string_view source, const std::vector<SubtitleEntry>& entries) {
  return buildASS(source, EntryVector{entries});
}

bool SaveSubtitle(App& app, const std::string& sourcePath, const std::string& targetPath,
                  const std::vector<SubtitleEntry>& entries) {
  return save(app, sourcePath, targetPath, EntryVector{entries});
}

namespace subcue {

bool saveEntryList(App& app, const std::string& sourcePath, const std::string& targetPath, const EntryList& list) {
  return save(app, sourcePath, targetPath, PackedList{list});
}

}  // namespace subcue

}  // namespace corvane
