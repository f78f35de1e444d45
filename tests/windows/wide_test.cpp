/*
 * Checks conversion between UTF-8 and UTF-16 both ways, for valid text and for broken input.
 */
#include "platform/wide.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Wide, RoundTripsEveryPlane) {
  // The explicit length 6 keeps the NUL inside the text.
  const std::string kTexts[] = {"", "ascii", "中文 路径\\第1集.mkv", "é€", "emoji 😀 𠀀", std::string("nul\0in", 6)};
  for (const auto& text : kTexts) EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
  // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give D83D, the low 0x200 gives DE00.
  EXPECT_EQ(utf8ToUtf16("😀"), std::u16string(u"\xD83D\xDE00"));
  EXPECT_EQ(utf8ToUtf16("中"), std::u16string(u"\x4E2D"));
}

TEST(Wide, BadInputBecomesReplacementCharacters) {
  // In these cases each bad byte becomes one U+FFFD.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } kCases[] = {
      {"a\xFF" "b", u"a\xFFFD" "b"},
      {"\xE4\xB8", u"\xFFFD\xFFFD"},            // cut three-byte character
      {"\xC0\xAF", u"\xFFFD\xFFFD"},            // overlong
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
  };
  for (const auto& c : kCases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::platform
