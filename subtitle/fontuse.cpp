/*
 * Works out which fonts an ASS/SSA script draws with by replaying it much as a renderer would.
 * assFontUsage walks the script: style lines fill the Collector's table, and each Dialogue line is
 * looked up there and read character by character, with override tags changing a LineState along
 * the way. Each drawn character is charged to one entry per family, boldness and slant. Styles
 * have to precede the Dialogue lines that use them, since a lookup sees just what was added so
 * far, and finish has to come last because it puts the raw character lists in order.
 */
#include "subtitle/fontuse.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/text.h"
#include "subtitle/cues.h"
#include "subtitle/filebytes.h"
#include "subtitle/readwrite.h"

namespace corvane {

namespace {

// assFontUsage and fallback_ fill this by position, so the member order has to stay in step with
// both.
struct Style {
  std::string name;
  std::string font;  // "@" kept: it marks the vertical form
  int64_t weight = 400;
  bool italic = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns a view into s, which has to outlive it. A '\r' is taken from the end only, where a CR LF
// line leaves it.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A leading integer as renderers read style and tag numbers; 0 when there is none.
int64_t leadingInt(std::string_view s) {
  s = trimBlanks(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int64_t v = 0;
  for (char c : s) {
    // Stopping once v passes 100000 rules out overflow: the result never exceeds 1000009.
    // "12345678" gives 123456, and "1)" gives 1.
    if (!isDigit(c) || v > 100000) break;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// The weight a renderer asks for: -1 and 1 are bold, 0 and below regular, larger
// numbers a weight of their own.
int64_t weightOf(int64_t value) {
  if (value == 1 || value == -1) return 700;
  if (value <= 0) return 400;
  return value;
}

// The fields are trimmed views into s. Empty ones are kept so that positions still match the
// Format line: "a,,b" gives three fields, and an empty string gives one.
std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  for (;;) {
    const size_t comma = s.find(',', pos);
    out.push_back(trimBlanks(s.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
    if (comma == std::string_view::npos) return out;
    pos = comma + 1;
  }
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Style names lose leading "*" (scripts from old editors carry them) and "Default"
// is found in any case.
std::string normalName(std::string_view name) {
  name = trimBlanks(name);
  while (!name.empty() && name.front() == '*') name.remove_prefix(1);
  // Other names keep their case, so "Title" and "title" stay two styles, while "*default" becomes
  // "Default", the key that lookup falls back to.
  if (toLowerAscii(name) == "default") return "Default";
  return std::string(name);
}

// What the next character of a Dialogue line is drawn with. style is the one last reset to, whose
// values a bare "\b", "\i" or "\fn" brings back; it points into the Collector and is used for one
// line.
struct LineState {
  const Style* style = nullptr;
  std::string family;
  int64_t weight = 400;
  bool italic = false;
  bool drawing = false;

  // Leaves drawing as it is, so "\r" within a drawing does not end it.
  void reset(const Style& s) {
    style = &s;
    family = s.font;
    weight = s.weight;
    italic = s.italic;
  }
};

// index_ and used_ name entries of out_ by position, so while lines are being added entries may be
// appended but not removed or reordered.
class Collector {
 public:
  explicit Collector(std::vector<FontUse>& out) : out_(out) {}

  // A later style with the same normalized name replaces the earlier one for the Dialogue lines
  // that follow.
  void addStyle(Style style) {
    std::string key = normalName(style.name);
    style.name = key;
    styles_[key] = std::move(style);
  }

  void dialogue(std::string_view styleName, std::string_view text) {
    const Style& lineStyle = lookup(styleName);
    used_.clear();
    LineState state;
    state.reset(lineStyle);
    for (size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '{') {
        const size_t close = text.find('}', i + 1);
        // A "{" that is never closed starts no block: it falls through and counts as a drawn
        // character.
        if (close != std::string_view::npos) {
          overrides(text.substr(i + 1, close - i - 1), lineStyle, state);
          i = close + 1;
          continue;
        }
      }
      // Has to come before decoding, or the backslash and its letter would count as drawn
      // characters. Line breaks draw nothing, but "\h" is a hard space, U+00A0, which the font has
      // to supply.
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'N' || text[i + 1] == 'n' || text[i + 1] == 'h')) {
        if (text[i + 1] == 'h' && !state.drawing) draw(state, 0xA0);
        i += 2;
        continue;
      }
      size_t length = 1;
      const int32_t cp = text::decodeAt(text, i, &length);
      if (!state.drawing && cp > 0) draw(state, static_cast<uint32_t>(cp));
      i += length;
    }
    // used_ holds each entry once, so a line that switches back and forth between two fonts still
    // counts once for each.
    for (size_t k : used_) {
      ++out_[k].lines;
      out_[k].lineIds.push_back(dialogues_);
    }
    // Advances even when the line drew nothing, so that lineIds stay ordinals among all the
    // Dialogue lines.
    ++dialogues_;
  }

  // draw appends a code point each time it occurs; sorting first lets unique, which removes only
  // neighbouring repeats, leave each one once.
  void finish() {
    for (auto& use : out_) {
      std::sort(use.characters.begin(), use.characters.end());
      use.characters.erase(std::unique(use.characters.begin(), use.characters.end()), use.characters.end());
    }
  }

 private:
  // The reference stays good while styles are added, because map nodes do not move.
  const Style& lookup(std::string_view name) {
    auto it = styles_.find(normalName(name));
    if (it != styles_.end()) return it->second;
    // An unknown style draws with "Default", and without one with the renderer's own.
    it = styles_.find("Default");
    if (it != styles_.end()) return it->second;
    return fallback_;
  }

  // Applies the tags in order, so a later one wins. Cutting at each backslash also reaches nested
  // tags: "\t(\b1)" falls into "t(" and "b1)", and the second sets bold. Text before the first
  // backslash is passed over.
  void overrides(std::string_view block, const Style& lineStyle, LineState& state) {
    size_t pos = block.find('\\');
    while (pos != std::string_view::npos) {
      const size_t next = block.find('\\', pos + 1);
      std::string_view tag =
          trimBlanks(block.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
      pos = next;
      if (tag.empty()) continue;
      // "\fn", "\b" and "\i" without a value go back to the style's own.
      const bool valueOrNone = tag.size() == 1 || isDigit(tag[1]) || tag[1] == '-';
      // valueOrNone keeps longer tags with the same first letter out: "\bord2" and "\blur1" are no
      // weights, and "\iclip" is no italic.
      if (startsWith(tag, "fn")) {
        const std::string_view name = trimBlanks(tag.substr(2));
        state.family = name.empty() ? state.style->font : std::string(name);
      } else if (tag[0] == 'b' && valueOrNone) {
        state.weight = tag.size() == 1 ? state.style->weight : weightOf(leadingInt(tag.substr(1)));
      } else if (tag[0] == 'i' && valueOrNone) {
        state.italic = tag.size() == 1 ? state.style->italic : leadingInt(tag.substr(1)) != 0;
      } else if (tag[0] == 'r') {
        // "\r" alone returns to the line's style; an unknown name does too.
        const std::string_view name = trimBlanks(tag.substr(1));
        auto it = name.empty() ? styles_.end() : styles_.find(normalName(name));
        // This also moves state.style, so a bare "\b" after "\rTitle" returns to Title's weight,
        // not to that of the line's style.
        state.reset(it != styles_.end() ? it->second : lineStyle);
      } else if (tag[0] == 'p' && tag.size() > 1 && isDigit(tag[1])) {
        // After "\p1" the text is shape commands, not characters, until "\p0". The digit test
        // leaves out "\pos".
        state.drawing = leadingInt(tag.substr(1)) != 0;
      }
    }
  }

  void draw(const LineState& state, uint32_t cp) {
    std::string_view family = trimBlanks(state.family);
    bool vertical = false;
    if (!family.empty() && family.front() == '@') {
      vertical = true;
      family.remove_prefix(1);
    }
    // Weights are reduced to two classes here: "\b500" counts as regular and "\b600" as bold.
    const bool bold = state.weight >= 600;
    const bool italic = state.italic;
    // The two trailing bytes tell the four combinations of bold and italic apart. "@" is already
    // gone, so vertical and horizontal use share one entry.
    std::string key = toLowerAscii(family);
    key += bold ? "\x01" : "\x02";
    key += italic ? "\x01" : "\x02";
    // The position is taken before the append below, so a fresh key must be followed by exactly
    // one push_back.
    auto [it, fresh] = index_.try_emplace(std::move(key), out_.size());
    if (fresh) {
      FontUse use;
      use.family = family;
      use.bold = bold;
      use.italic = italic;
      out_.push_back(std::move(use));
    }
    FontUse& use = out_[it->second];
    use.vertical = use.vertical || vertical;
    use.characters.push_back(cp);
    if (std::find(used_.begin(), used_.end(), it->second) == used_.end()) {
      used_.push_back(it->second);
      if (std::find(use.styles.begin(), use.styles.end(), state.style->name) == use.styles.end()) {
        use.styles.push_back(state.style->name);
      }
    }
  }

  std::vector<FontUse>& out_;
  std::map<std::string, Style, std::less<>> styles_;
  Style fallback_{"Default", "Arial", 400, false};
  std::unordered_map<std::string, size_t> index_;
  std::vector<size_t> used_;
  int64_t dialogues_ = 0;  // Dialogue lines seen so far
};

}  // namespace

std::vector<FontUse> assFontUsage(std::string_view script) {
  std::vector<FontUse> out;
  Collector collector(out);
  enum class Section { Other, Styles, Events } section = Section::Other;
  // Field positions of the style lines; both script versions put them here unless
  // their Format line says otherwise.
  size_t nameAt = 0, fontAt = 1, boldAt = 7, italicAt = 8;
  subcue::forEachLine(script, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const std::string name = toLowerAscii(trimmed);
      // Finds both "[V4 Styles]" and "[V4+ Styles]".
      section = name.find("styles") != std::string::npos ? Section::Styles
                : name == "[events]"                       ? Section::Events
                                                           : Section::Other;
      return true;
    }
    if (section == Section::Styles) {
      if (startsWith(trimmed, "Format:")) {
        auto fields = splitFields(trimmed.substr(7));
        // A column the Format line does not name keeps the position it had.
        for (size_t k = 0; k < fields.size(); ++k) {
          const std::string field = toLowerAscii(fields[k]);
          if (field == "name") nameAt = k;
          if (field == "fontname") fontAt = k;
          if (field == "bold") boldAt = k;
          if (field == "italic") italicAt = k;
        }
      } else if (startsWith(trimmed, "Style:")) {
        auto fields = splitFields(trimmed.substr(6));
        // A style line that is too short yields empty fields, which read as 0: regular weight, no
        // italic.
        auto at = [&](size_t k) { return k < fields.size() ? fields[k] : std::string_view(); };
        collector.addStyle({std::string(at(nameAt)), std::string(at(fontAt)), weightOf(leadingInt(at(boldAt))),
                            leadingInt(at(italicAt)) != 0});
      }
      return true;
    }
    subcue::CueView cue;
    // A line that does not parse gets no ordinal.
    if (subcue::parseDialogueLine(line, cue)) {
        collector.dialogue(cue.parts[1], cue.text);
    }
    return true;
  });
  collector.finish();
  return out;
}

bool subtitleFontUsage(const std::string& path, std::string_view encoding, std::vector<FontUse>& out,
                       std::string* error) {
  out.clear();
  // The choice goes by the path alone, so a file of an unstyled format is not even opened, and an
  // unknown extension counts as SRT.
  if (!subtitleReaderFor(path).styled) return true;
  subcue::DecodedFile file;
  std::string reason;
  if (!subcue::readDecoded(path, encoding, file, &reason)) {
    if (error != nullptr) *error = "读取字幕失败: " + reason;
    return false;
  }
  out = assFontUsage(file.text);
  return true;
}

// Each code point takes one to four bytes: U+00E9 becomes C3 A9, and U+4E2D becomes E4 B8 AD.
std::string codePointsText(const std::vector<uint32_t>& codePoints) {
  std::string out;
  out.reserve(codePoints.size() * 3);
  for (uint32_t cp : codePoints) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace corvane
