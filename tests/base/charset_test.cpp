// Telling and converting the encodings of files written elsewhere.
#include "base/charset.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/encoded_text.h"

namespace corvane::testing {
namespace {

TEST(Charset, DetectsGeneratedFiles) {
  for (const auto& c : encodedCases()) {
    // The same sample is tried as SRT and as ASS, with the case's byte order mark put in front by
    // hand. The expected name is kept apart from the iconv name used for encoding, as the two can
    // differ.
    for (const std::string& text : {srtOf(*c.sample), assOf(*c.sample)}) {
      EXPECT_EQ(charset::detect(c.bom + encode(text, c.iconvName)), c.detected) << label(c);
    }
  }
}

TEST(Charset, DetectsCorpusFiles) {
  // Files in GBK or GB2312 are expected as GB18030, which contains both, so one decoder serves all
  // three.
  const std::map<std::string, std::string> expected = {
      {kEncodings + "/ums__chinese_big5_crlf_zero_indexes.srt", "Big5"},
      {kEncodings + "/ums__chinese_gb18030_crlf.srt", "GB18030"},
      {kEncodings + "/ums__russian_cp1251_crlf.srt", "Windows-1251"},
      {kEncodings + "/ums__russian_utf16le_bom_crlf.srt", "UTF-16LE"},
      {kEncodings + "/jpsubs__deathnote01_fonts_graphics.ssa", "UTF-8"},
      {kEncodings + "/pysubs2__vtt_example.vtt", "UTF-8"},
      {kSubtitles + "/aspasia__gbk.srt", "GB18030"},
      {kSubtitles + "/srt__gb2312_noncontiguous_index.srt", "GB18030"},
      {kSubtitles + "/pysrt__utf16be_bom.srt", "UTF-16BE"},
      {kSubtitles + "/pysrt__utf16le_bom.srt", "UTF-16LE"},
      {kSubtitles + "/pysrt__utf32le_bom.srt", "UTF-32LE"},
      {kSubtitles + "/astisub__utf16le_bom_position_hints.srt", "UTF-16LE"},
      {kSubtitles + "/srt__zh_en_bilingual_crlf.srt", "UTF-8"},
  };
  for (const auto& [path, encoding] : expected) EXPECT_EQ(charset::detect(readFile(path)), encoding) << path;
}

TEST(Charset, NamesAndRoundTrips) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"gbk", "GB18030"},     {"GB2312", "GB18030"},         {"big5", "Big5"},  {"SJIS", "Shift_JIS"},
      {"cp949", "EUC-KR"},    {"windows-1251", "Windows-1251"}, {"utf8", "UTF-8"}, {"koi8-r", "KOI8-R"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(charset::canonicalName(in), out) << in;
  for (auto choice : charset::kChoices) {
    std::string bytes, back, error;
    // The sample has to exist in the target encoding: Cyrillic for Windows-1251, an accented Latin
    // letter for Windows-1252, Chinese for the rest.
    const std::string text = choice == "Windows-1251" ? "Привет" : choice == "Windows-1252" ? "café" : "abc 你好";
    // Choices not named here are walked but not converted; a new one is covered once it is added
    // here with a sample it can hold.
    if (choice == "Windows-1252" || choice == "Windows-1251" || choice == "UTF-8" || choice.starts_with("UTF-16") ||
        choice == "GB18030") {
      ASSERT_TRUE(charset::fromUtf8(text, choice, bytes, &error)) << choice << error;
      ASSERT_TRUE(charset::toUtf8(bytes, choice, back, &error)) << choice << error;
      EXPECT_EQ(back, text) << choice;
    }
  }
  // UTF-16 beyond the BMP (surrogate pairs) both ways, against iconv; broken units are refused.
  for (const char* name : {"UTF-16LE", "UTF-16BE"}) {
    // The emoji lies beyond U+FFFF and takes two UTF-16 units, while the other characters take
    // one.
    const std::string text = "a😀中\nß";
    std::string bytes, back, error;
    ASSERT_TRUE(charset::fromUtf8(text, name, bytes, &error));
    EXPECT_EQ(bytes, encode(text, name)) << name;
    ASSERT_TRUE(charset::toUtf8(bytes, name, back, &error));
    EXPECT_EQ(back, text) << name;
    const bool le = std::string(name) == "UTF-16LE";
    // A lone high surrogate, a lone low surrogate, and one byte that is half a unit. The length is
    // given because a zero byte would otherwise end the literal.
    for (const std::string& bad : {le ? std::string("\x00\xD8", 2) : std::string("\xD8\x00", 2),
                                  le ? std::string("\x00\xDC", 2) : std::string("\xDC\x00", 2), std::string("a")}) {
      EXPECT_FALSE(charset::toUtf8(bad, name, back, &error)) << name;
      EXPECT_NE(error.find(name), std::string::npos) << error;
    }
  }
  std::string out, error;
  // 0x81 opens a multi-byte character and nothing follows it, so the input ends in the middle of a
  // character.
  EXPECT_FALSE(charset::toUtf8("\x81", "GB18030", out, &error));
  EXPECT_NE(error.find("GB18030"), std::string::npos) << error;
  EXPECT_FALSE(charset::toUtf8("abc", "NO-SUCH-ENCODING", out, &error));
  EXPECT_EQ(error, "不支持的编码: NO-SUCH-ENCODING");
}

// A few stray bytes in UTF-8 are shown as U+FFFD and counted; text that is mostly not
// UTF-8 is another encoding and stays refused.
TEST(Charset, StrayBytesInUtf8AreReplacedAndCounted) {
  // The offsets in at count bytes of the input, a byte order mark included; count can be larger
  // than the list is long.
  struct Case {
    std::string bytes;
    bool decodes;
    std::string text;
    std::vector<size_t> at;
    size_t count;
  };
  // Eight times 18 characters. Seven stray bytes need 7 x 20 = 140 good characters, so 144 is just
  // enough for the largest case below.
  std::string zh;  // 144 characters: a broken byte needs twenty good ones around it
  for (int i = 0; i < 8; ++i) zh += "你好，世界。我们明天见，谢谢你的帮助";
  // In the third case the three bytes of the mark move the offset to zh.size() + 3, and the "("
  // after the cut-off character survives. A zero byte counts as stray. The ASCII case is refused
  // because one bad byte has just 12 good characters beside it.
  const std::vector<Case> cases = {
      {zh, true, zh, {}, 0},
      {zh + "\xFF", true, zh + "\xEF\xBF\xBD", {zh.size()}, 1},
      {"\xEF\xBB\xBF" + zh + "\xC3(", true, zh + "\xEF\xBF\xBD(", {zh.size() + 3}, 1},
      {zh + std::string(1, '\0') + zh, true, zh + "\xEF\xBF\xBD" + zh, {zh.size()}, 1},
      {zh + std::string(7, '\x80'), true, zh + std::string(7, ' '), {}, 7},
      {encode(zh, "GBK"), false, "", {}, 0},
      {"plain ASCII \xFF", false, "", {}, 0},
  };
  for (const auto& c : cases) {
    charset::Decoded decoded;
    std::string error;
    ASSERT_EQ(charset::decode(c.bytes, "UTF-8", decoded, &error), c.decodes) << c.bytes << error;
    if (!c.decodes) {
      EXPECT_TRUE(error.starts_with("不是有效的 UTF-8 文本（第 ")) << error;
      continue;
    }
    EXPECT_EQ(decoded.replacedCount, c.count) << c.bytes;
    // The case with seven bytes goes its own way: five offsets are kept while all seven are
    // counted, and the message gives positions from 1, so offset zh.size() reads as zh.size() + 1.
    // Its text column is not compared.
    if (c.count == 7) {
      EXPECT_EQ(decoded.replacedAt.size(), 5u);
      EXPECT_EQ(charset::replacedBytesMessage(decoded),
                "第 " + std::to_string(zh.size() + 1) + "、" + std::to_string(zh.size() + 2) + "、" +
                    std::to_string(zh.size() + 3) + "、" + std::to_string(zh.size() + 4) + "、" +
                    std::to_string(zh.size() + 5) + " 等 7 处字节不是有效的 UTF-8，已显示为 \xEF\xBF\xBD");
      continue;
    }
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.replacedAt, c.at);
    // An empty message and a count of zero go together, so a caller can test either one.
    EXPECT_EQ(charset::replacedBytesMessage(decoded).empty(), c.count == 0);
  }
  // Detection takes damaged UTF-8 as UTF-8.
  EXPECT_EQ(charset::detect(zh + "\xFF" + zh), "UTF-8");
}

}  // namespace
}  // namespace corvane::testing
