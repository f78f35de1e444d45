#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The styling a plain-text subtitle can carry (italic, bold, underline, strike-out,
// colour) translated between the formats' markups: ASS override tags and the HTML-like
// tags of SRT and WebVTT. What a plain-text player cannot draw sensibly (ASS sizes,
// fonts, positions, drawings, effects) is left out.
namespace corvane::subcue {

// The looks of a run of text.
struct TextLook {
  bool italic = false, bold = false, underline = false, strikeOut = false;
  int64_t colour = -1;  // 0xRRGGBB; -1: the player's own
  bool operator==(const TextLook&) const = default;
};

// An ASS script's styles, as far as a plain-text subtitle can keep them.
struct AssStyles {
  struct Style {
    std::string name;
    TextLook look;
  };
  std::vector<Style> styles;
  // The look of the named style (names compare as ASS does: "*Default" is "Default");
  // the plain look when there is none of that name.
  TextLook lookOf(std::string_view name) const;
};
// Reads the Style lines of the script's styles section, by its Format line.
AssStyles readAssStyles(std::string_view script);

// Walks an ASS cue text: onBlock gets what is inside each override block "{...}" (a "{"
// that is never closed is text), onBreak each "\N" and "\n" (false) or "\h" (true, a
// hard space), onChar every other character.
template <class OnBlock, class OnBreak, class OnChar>
void walkAssText(std::string_view text, OnBlock&& onBlock, OnBreak&& onBreak, OnChar&& onChar) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      const size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        onBlock(text.substr(i + 1, close - i - 1));
        i = close;
        continue;
      }
    }
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[i + 1];
      if (e == 'N' || e == 'n' || e == 'h') {
        onBreak(e == 'h');
        ++i;
        continue;
      }
    }
    onChar(c);
  }
}

// An ASS cue text as SRT text: lines separated by LF, the looks as <i>, <b>, <u>, <s>
// and <font color="#rrggbb">, starting from the cue style's look. Empty when nothing
// visible remains (a drawing, only tags).
std::string assTextToSrt(std::string_view text, const TextLook& styleLook);

// A WebVTT cue text as SRT text: <i>, <b>, <u> kept, other tags (classes, voices,
// timestamps, ruby) left out, character references decoded.
std::string vttTextToSrt(std::string_view text);

// An SRT cue text as ASS text: LF as "\N", the looks as override tags; other tags
// (fonts, sizes) left out. Override blocks already in the text ("{\an8}") are kept.
std::string srtTextToAss(std::string_view text);

}  // namespace corvane::subcue
