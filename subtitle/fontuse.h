#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which fonts a styled subtitle draws with, read the way a renderer reads the script:
// the style of each Dialogue line, then the line's own override tags.
namespace corvane {

// One family in one weight and slant, as the script asks for it.
struct FontUse {
  std::string family;  // as first written, without a vertical "@"
  bool bold = false;
  bool italic = false;
  bool vertical = false;             // some line asks for it as "@family"
  std::vector<uint32_t> characters;  // code points drawn with it, ascending, each once
  int64_t lines = 0;                 // Dialogue lines that draw with it
  std::vector<int64_t> lineIds;      // which: their ordinals among the Dialogue lines, ascending
  std::vector<std::string> styles;   // the styles in effect where it is used, first use first
};

// The fonts of an ASS/SSA script, in order of first use. Comment lines, drawings and
// styles no Dialogue line reaches do not count. Family names are matched without
// regard to ASCII case, as renderers match them.
std::vector<FontUse> assFontUsage(std::string_view script);

// The fonts a subtitle file draws with: an ASS/SSA file read in encoding (empty:
// detected); other formats name no font and give an empty list. False, with the reason
// ("读取字幕失败: ...") in error, when the file cannot be read or decoded.
bool subtitleFontUsage(const std::string& path, std::string_view encoding, std::vector<FontUse>& out,
                       std::string* error);

// The code points as UTF-8 text.
std::string codePointsText(const std::vector<uint32_t>& codePoints);

}  // namespace corvane
