/*
 * Translates cue text between ASS override tags and the HTML-like tags of SRT and WebVTT. Towards
 * SRT, readAssStyles collects the script's styles, lookOf picks the one a cue starts from, and
 * assTextToSrt carries that look through the override blocks, cutting the text into runs that are
 * each wrapped in their own tags. The other two directions are single passes that replace tags as
 * they meet them. The converters keep their state in local variables, so each cue is translated on
 * its own.
 */
#include "subtitle/markup.h"

#include <cstdio>

#include "base/text.h"

namespace corvane::subcue {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only, so the bytes of UTF-8 text pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Stops once the value reaches 100000, so a long number cannot overflow: 1234567 reads as 123456.
// Signs are not accepted; without a leading digit the value is 0 and found is false.
int64_t leadingNumber(std::string_view text, bool* found = nullptr) {
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && isDigit(text[i]) && value < 100000; ++i) value = value * 10 + (text[i] - '0');
  if (found != nullptr) *found = i > 0;
  return value;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ASS writes colours "&HAABBGGRR&" (alpha optional); answers 0xRRGGBB, -1 when unreadable.
int64_t assColour(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == '&' || text[i] == 'H' || text[i] == 'h')) ++i;
  int64_t v = 0;
  int digits = 0;
  for (; i < text.size() && hexValue(text[i]) >= 0 && digits < 8; ++i, ++digits) v = v * 16 + hexValue(text[i]);
  if (digits == 0) return -1;
  // Swaps the outer bytes, since ASS puts blue first, and drops the alpha above them: &H0000FF& is
  // v = 0x0000FF and becomes 0xFF0000, red.
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// The reverse of assColour, lowest byte last in rgb but first in the text: 0xFFA500 gives
// &H00A5FF&.
void appendAssColour(std::string& out, int64_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "&H%02X%02X%02X&", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
  out += buf;
}

// An ASS boolean field: "-1" or any non-zero number is on.
bool assFlag(std::string_view field) {
  field = text::trimSpace(field);
  return !field.empty() && field != "0";
}

// Applies one override tag (the text after its backslash, parentheses included).
void applyTag(std::string_view tag, const TextLook& style, TextLook& look, bool& drawing) {
  // Tags are told apart by their first letter plus what follows it. The on/off tags need a digit
  // right after the letter, which is what keeps longer names out: \bord2 leaves "ord2", no number
  // is found, and bold stays as it was. \pos(...) misses the drawing switch in the same way.
  if (tag.empty()) return;
  bool number = false;
  const std::string_view rest = tag.substr(1);
  switch (tag[0]) {
    case 'p': {
      const int64_t level = leadingNumber(rest, &number);
      if (number) drawing = level != 0;
      return;
    }
    case 'i':
      if (int64_t v = leadingNumber(rest, &number); number) look.italic = v != 0;
      return;
    case 'u':
      if (int64_t v = leadingNumber(rest, &number); number) look.underline = v != 0;
      return;
    case 's':
      if (int64_t v = leadingNumber(rest, &number); number) look.strikeOut = v != 0;
      return;
    case 'b':
      // "\b1", "\b0", or a weight: 100 to 900, bold from 600.
      if (int64_t v = leadingNumber(rest, &number); number) look.bold = v == 1 || v >= 600;
      return;
    case 'r':
      look = style;
      return;
    case '1':
      if (rest.empty() || rest[0] != 'c') return;
      // \1c means the same as \c; dropping the 1 lets the case below read both.
      tag = rest;
      [[fallthrough]];
    case 'c': {
      const std::string_view value = tag.substr(1);
      // A bare \c goes back to the cue style's colour. Otherwise the value must begin like a
      // colour, so \clip(...), which also lands here, changes nothing.
      if (value.empty()) {
        look.colour = style.colour;
      } else if (value[0] == '&' || value[0] == 'H' || value[0] == 'h') {
        look.colour = assColour(value);
      }
      return;
    }
    default:
      return;
  }
}

// One line of styled runs.
using Runs = std::vector<std::pair<TextLook, std::string>>;

// Closes the tags in the reverse of the order they were opened, so they nest properly. Each run is
// complete in itself and needs nothing from its neighbours.
void appendRun(std::string& out, const TextLook& look, std::string_view text) {
  if (look.colour >= 0) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "<font color=\"#%06llx\">", static_cast<unsigned long long>(look.colour & 0xFFFFFF));
    out += buf;
  }
  if (look.bold) out += "<b>";
  if (look.italic) out += "<i>";
  if (look.underline) out += "<u>";
  if (look.strikeOut) out += "<s>";
  out += text;
  if (look.strikeOut) out += "</s>";
  if (look.underline) out += "</u>";
  if (look.italic) out += "</i>";
  if (look.bold) out += "</b>";
  if (look.colour >= 0) out += "</font>";
}

struct NamedColour {
  std::string_view name;
  int64_t rgb;
};
constexpr NamedColour kColours[] = {
    {"white", 0xFFFFFF}, {"black", 0x000000}, {"red", 0xFF0000},    {"green", 0x008000}, {"lime", 0x00FF00},
    {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},  {"aqua", 0x00FFFF}, {"magenta", 0xFF00FF},
    {"fuchsia", 0xFF00FF}, {"gray", 0x808080}, {"grey", 0x808080},  {"silver", 0xC0C0C0}, {"orange", 0xFFA500},
    {"purple", 0x800080}, {"navy", 0x000080},  {"maroon", 0x800000}, {"olive", 0x808000}, {"teal", 0x008080},
};

// An HTML colour: "#rrggbb", "rrggbb", "#rgb" or a basic name; -1 when unknown.
int64_t htmlColour(std::string_view value) {
  value = text::trimSpace(value);
  // Names are tried first, then hex digits with or without the #. An empty value, as from a font
  // tag without a colour, ends at -1.
  for (const auto& c : kColours) {
    if (equalsNoCase(c.name, value)) return c.rgb;
  }
  if (!value.empty() && value[0] == '#') value.remove_prefix(1);
  int64_t v = 0;
  for (char c : value) {
    if (hexValue(c) < 0) return -1;
    v = v * 16 + hexValue(c);
  }
  if (value.size() == 6) return v;
  if (value.size() == 3) {
    const int64_t r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
    // Times 17 doubles a hex digit (0xF becomes 0xFF, 0x8 becomes 0x88), so #f80 gives 0xFF8800.
    return (r * 17) << 16 | (g * 17) << 8 | b * 17;
  }
  return -1;
}

// The value of attribute name in a tag's inside ("font color=\"#ff0000\" size=3").
std::string_view attribute(std::string_view inside, std::string_view name) {
  // Leaves at least one character behind the name, where the = could stand. The answer is a view
  // into inside, empty when the attribute is missing.
  for (size_t at = 0; at + name.size() < inside.size(); ++at) {
    if (!equalsNoCase(inside.substr(at, name.size()), name)) continue;
    // The name must start a word, or "color" would be found within "bgcolor".
    if (at > 0 && inside[at - 1] != ' ' && inside[at - 1] != '\t') continue;
    size_t p = at + name.size();
    while (p < inside.size() && inside[p] == ' ') ++p;
    if (p >= inside.size() || inside[p] != '=') continue;
    ++p;
    while (p < inside.size() && inside[p] == ' ') ++p;
    if (p < inside.size() && (inside[p] == '"' || inside[p] == '\'')) {
      const char quote = inside[p];
      const size_t end = inside.find(quote, p + 1);
      // An unclosed quote takes the rest of the tag.
      return inside.substr(p + 1, (end == std::string_view::npos ? inside.size() : end) - p - 1);
    }
    size_t end = p;
    while (end < inside.size() && inside[end] != ' ' && inside[end] != '\t') ++end;
    return inside.substr(p, end - p);
  }
  return {};
}

// A tag's name in lower case, "/" kept: "<Font color=...>" gives "font", "</I>" "/i";
// classes after a dot (WebVTT "<i.loud>") left out.
std::string tagName(std::string_view inside) {
  std::string name;
  for (char c : inside) {
    if (c == ' ' || c == '\t' || c == '.') break;
    name += lower(c);
  }
  return name;
}

struct Entity {
  std::string_view name, text;
};
constexpr Entity kEntities[] = {{"&amp;", "&"},       {"&lt;", "<"},        {"&gt;", ">"},     {"&quot;", "\""},
                                {"&apos;", "'"},      {"&nbsp;", "\xC2\xA0"}, {"&lrm;", "\xE2\x80\x8E"},
                                {"&rlm;", "\xE2\x80\x8F"}};

}  // namespace

TextLook AssStyles::lookOf(std::string_view name) const {
  name = text::trimSpace(name);
  while (!name.empty() && name.front() == '*') name.remove_prefix(1);
  // Names compare with case, and the first of several styles with the same name wins.
  for (const auto& style : styles) {
    if (style.name == name) return style.look;
  }
  // Players draw an unknown style as Default.
  for (const auto& style : styles) {
    if (style.name == "Default") return style.look;
  }
  return {};
}

// Goes line by line with two pieces of state: whether the current section is a styles section, and
// the column names from the latest Format line, which give the values of the Style lines after it
// their meaning.
AssStyles readAssStyles(std::string_view script) {
  AssStyles out;
  bool inStyles = false;
  std::vector<std::string> fields;
  size_t pos = 0;
  // With <= a last line without LF is still read; pos then becomes size + 1 and ends the loop.
  while (pos <= script.size()) {
    size_t lf = script.find('\n', pos);
    if (lf == std::string_view::npos) lf = script.size();
    std::string_view line = text::trimSpace(script.substr(pos, lf - pos));
    pos = lf + 1;
    if (!line.empty() && line.front() == '[') {
      // Any other section header switches reading off again.
      inStyles = equalsNoCase(line, "[V4+ Styles]") || equalsNoCase(line, "[V4 Styles]") ||
                 equalsNoCase(line, "[V4 Styles+]");
      continue;
    }
    if (!inStyles) continue;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string_view rest = line.substr(colon + 1);
    std::vector<std::string_view> parts;
    for (size_t p = 0;;) {
      const size_t comma = rest.find(',', p);
      parts.push_back(text::trimSpace(rest.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p)));
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    if (equalsNoCase(key, "Format")) {
      fields.clear();
      for (auto part : parts) {
        std::string name;
        for (char c : part) name += lower(c);
        fields.push_back(name);
      }
      continue;
    }
    if (!equalsNoCase(key, "Style")) continue;
    AssStyles::Style style;
    // Columns are matched by position, and the shorter list sets the limit, so values a line lacks
    // keep their defaults. No colour column is read: a style's colour stays -1, the player's own.
    for (size_t i = 0; i < parts.size() && i < fields.size(); ++i) {
      const std::string& field = fields[i];
      if (field == "name") style.name = std::string(parts[i]);
      if (field == "bold") style.look.bold = assFlag(parts[i]);
      if (field == "italic") style.look.italic = assFlag(parts[i]);
      if (field == "underline") style.look.underline = assFlag(parts[i]);
      if (field == "strikeout") style.look.strikeOut = assFlag(parts[i]);
    }
    // Without a Format line the values cannot be told apart, so the style is dropped. Leading
    // stars are cut from stored names because lookOf cuts them from the name it is asked for.
    if (fields.empty()) continue;
    while (!style.name.empty() && style.name.front() == '*') style.name.erase(0, 1);
    out.styles.push_back(std::move(style));
  }
  return out;
}

std::string assTextToSrt(std::string_view text, const TextLook& styleLook) {
  std::vector<Runs> lines(1);
  TextLook look = styleLook;
  bool drawing = false;
  // Starts a new run only where the look changes or a line begins, so neighbouring characters
  // share one set of tags.
  auto put = [&](std::string_view piece) {
    Runs& runs = lines.back();
    if (runs.empty() || !(runs.back().first == look)) runs.emplace_back(look, std::string());
    runs.back().second += piece;
  };
  walkAssText(
      text,
      [&](std::string_view block) {
        // Tags run from one backslash to the next; a parenthesis ("\t(...\i1)") holds its own.
        size_t p = block.find('\\');
        // What stands before the first backslash of a block is a comment to the reader here and
        // has no effect.
        while (p != std::string_view::npos) {
          size_t end = p + 1;
          int depth = 0;
          // Inside parentheses a backslash does not end the tag: \t(0,500,\i1)\b1 splits into
          // t(0,500,\i1) and b1. If the parenthesis is never closed, the tag runs to the end of
          // the block.
          while (end < block.size() && (depth > 0 || block[end] != '\\')) {
            if (block[end] == '(') ++depth;
            if (block[end] == ')' && depth > 0) --depth;
            ++end;
          }
          std::string_view tag = text::trimSpace(block.substr(p + 1, end - p - 1));
          // Animated changes ("\t(...)") are left out: the SRT shows the start.
          if (tag.empty() || tag[0] != 't' || tag.size() < 2 || tag[1] != '(') applyTag(tag, styleLook, look, drawing);
          p = end < block.size() ? end : std::string_view::npos;
        }
      },
      [&](bool hardSpace) {
        // While drawing is on, characters are shape commands, so they and the breaks among them
        // are left out.
        if (drawing) return;
        if (hardSpace) {
          put(" ");
        } else {
          // look lives outside the lines and carries over: {\i1}Hi\NYou gives <i>Hi</i> and
          // <i>You</i> on two lines, each closing its own tag.
          lines.emplace_back();
        }
      },
      [&](char c) {
        if (!drawing) put(std::string_view(&c, 1));
      });
  std::string out;
  std::vector<std::string> shown;
  for (const Runs& runs : lines) {
    std::string line;
    bool visible = false;
    for (const auto& [runLook, runText] : runs) {
      // A line of nothing but white space becomes an empty string, tags and all, so the trimming
      // below can recognise it.
      if (!text::trimSpace(runText).empty()) visible = true;
      appendRun(line, runLook, runText);
    }
    shown.push_back(visible ? std::move(line) : std::string());
  }
  // Empty lines at the start and end ("\N" closing a cue) would show as blank lines.
  size_t first = 0, last = shown.size();
  while (first < last && shown[first].empty()) ++first;
  while (last > first && shown[last - 1].empty()) --last;
  // LF goes between lines only, never after the last one. If no line was visible, first equals
  // last and the result is empty.
  for (size_t k = first; k < last; ++k) {
    if (k > first) out += '\n';
    out += shown[k];
  }
  return out;
}

std::string vttTextToSrt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      // A < with no > after it is ordinary text.
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        const std::string name = tagName(text.substr(i + 1, close - i - 1));
        // Writing the bare name drops classes and annotations: <i.loud> comes out as <i>.
        if (name == "i" || name == "b" || name == "u" || name == "/i" || name == "/b" || name == "/u") {
          out += '<';
          out += name;
          out += '>';
        }
        i = close;
        continue;
      }
    }
    if (c == '&') {
      bool decoded = false;
      for (const auto& entity : kEntities) {
        if (text.substr(i, entity.name.size()) == entity.name) {
          out += entity.text;
          // Moves past the whole reference, so decoded text is not decoded again: &amp;lt; becomes
          // the text &lt; and stays that way. A reference not in the table is copied as written.
          i += entity.name.size() - 1;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    if (c != '\r') out += c;
  }
  return out;
}

std::string srtTextToAss(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  // Each open <font> remembers whether it set a colour; its end restores the one before.
  std::vector<int64_t> colours;
  std::vector<bool> fontSetColour;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view inside = text.substr(i + 1, close - i - 1);
        const std::string name = tagName(inside);
        static constexpr std::string_view kFlags[] = {"i", "b", "u", "s"};
        bool known = false;
        // <i> becomes {\i1} and </i> becomes {\i0}, and likewise for the other three letters.
        for (auto flag : kFlags) {
          if (name == flag || (name.size() == 2 && name[0] == '/' && name.substr(1) == flag)) {
            out += "{\\";
            out += flag;
            out += name[0] == '/' ? "0}" : "1}";
            known = true;
          }
        }
        if (name == "font") {
          const int64_t colour = htmlColour(attribute(inside, "color"));
          // An entry is pushed even for a font tag without a readable colour, so that each </font>
          // meets its own opening tag. With a size-only font inside a red one, the inner end pops
          // false and writes nothing, and the outer end resets the colour.
          fontSetColour.push_back(colour >= 0);
          if (colour >= 0) {
            colours.push_back(colour);
            out += "{\\c";
            appendAssColour(out, colour);
            out += '}';
          }
          known = true;
        } else if (name == "/font") {
          // A </font> with nothing open is dropped without touching the colour.
          if (!fontSetColour.empty()) {
            if (fontSetColour.back() && !colours.empty()) {
              colours.pop_back();
              if (colours.empty()) {
                // No outer colour is left, so a bare \c hands the text back to its style;
                // otherwise the enclosing font's colour is written again.
                out += "{\\c}";
              } else {
                out += "{\\c";
                appendAssColour(out, colours.back());
                out += '}';
              }
            }
            fontSetColour.pop_back();
          }
          known = true;
        }
        // Only tags recognised above are skipped; with other names the < is copied like any
        // character and the scan goes on right behind it.
        if (known) {
          i = close;
          continue;
        }
      }
    }
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\N";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace corvane::subcue
