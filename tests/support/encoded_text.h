/*
 * Supplies sample texts and turns them into the bytes of many encodings. A test takes a row of
 * encodedCases, builds a subtitle from its sample with srtOf or assOf, passes that through encode
 * with the row's iconv name and puts the row's BOM in front. The detected field is the encoding
 * name to expect for those bytes, and label names the row in failure messages. encode adds no BOM
 * for these names, so the BOM comes from the row alone.
 */
#pragma once

// Texts in the encodings found in the wild, made with iconv (through GLib) so that the
// code under test never encodes its own inputs; real files come from the shared corpus.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

const std::string kEncodings = CORVANE_SOURCE_DIR "/../shared/corpus/encodings";
const std::string kSubtitles = CORVANE_SOURCE_DIR "/../shared/corpus/subtitles";

// UTF-8 text in another encoding, by iconv.
inline std::string encode(const std::string& utf8, const char* to) {
  // The length has to come from g_convert: UTF-16 and UTF-32 text is full of zero bytes, where a C
  // string would end.
  gsize written = 0;
  GError* error = nullptr;
  gchar* out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), to, "UTF-8", nullptr, &written, &error);
  // EXPECT_NE records the failure but goes on, so the lines below must cope with a null result;
  // they return an empty string then. g_clear_error and g_free both accept the case where nothing
  // was set.
  EXPECT_NE(out, nullptr) << to << ": " << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  std::string result(out != nullptr ? out : "", written);
  g_free(out);
  return result;
}

// Binary mode keeps line ends and encoded bytes as they are. A file that cannot be opened gives an
// empty string and no test failure.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Three short cues, the common case of a small legacy file.
struct Sample {
  const char* name;
  std::vector<std::string> lines;
};
const Sample kChinese = {"zh", {"你好，世界", "我们明天见", "谢谢你的帮助"}};
const Sample kTraditional = {"zht", {"你好，這個世界", "我們明天見", "謝謝你的幫助"}};
// Four characters make just eight Big5 bytes of text, which gives a detector very little to go by.
const Sample kTraditionalShort = {"zht1", {"這個世界"}};
const Sample kJapanese = {"ja", {"こんにちは、世界", "また明日会いましょう", "ありがとうございます"}};
const Sample kKorean = {"ko", {"안녕하세요 세계", "내일 만나요", "도와주셔서 감사합니다"}};
const Sample kRussian = {"ru", {"Привет, мир", "Увидимся завтра", "Спасибо за помощь"}};

// Cue i runs from second 2i+1 to 2i+2, so the first is 1 to 2 and the third 5 to 6. The fixed zero
// in front leaves room for one digit, so a sample may have four lines at most.
inline std::string srtOf(const Sample& s) {
  std::string out;
  for (size_t i = 0; i < s.lines.size(); ++i) {
    out += std::to_string(i + 1) + "\n00:00:0" + std::to_string(2 * i + 1) + ",000 --> 00:00:0" +
           std::to_string(2 * i + 2) + ",000\n" + s.lines[i] + "\n\n";
  }
  return out;
}

// The style name appears in the Style line and in each event, so a name outside ASCII puts encoded
// text into the header as well. It must not hold a comma, which would move the fields after it.
inline std::string assOf(const Sample& s, const std::string& style = "Default") {
  std::string out = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: " + style +
                    ",Arial\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (size_t i = 0; i < s.lines.size(); ++i) {
    out += "Dialogue: 0,0:00:0" + std::to_string(2 * i + 1) + ".00,0:00:0" + std::to_string(2 * i + 2) + ".00," +
           style + ",,0,0,0,," + s.lines[i] + "\n";
  }
  return out;
}

// A file's bytes: the BOM, then the text in the encoding (iconv's name).
struct EncodedCase {
  const Sample* sample;
  const char* iconvName;
  std::string bom;
  // This can differ from iconvName: GBK and GB2312 text is valid GB18030, so that name is expected
  // for all three.
  const char* detected;
};
inline const std::vector<EncodedCase>& encodedCases() {
  // The UTF-32LE BOM contains two zero bytes, so its string needs the explicit length 4; without
  // it the string would end after FF FE and look like the UTF-16LE mark. The Russian UTF-16LE row
  // has no BOM, so it must be recognised from the text alone.
  static const std::vector<EncodedCase> cases = {
      {&kChinese, "UTF-8", "", "UTF-8"},
      {&kChinese, "UTF-8", "\xEF\xBB\xBF", "UTF-8"},
      {&kChinese, "GB18030", "", "GB18030"},
      {&kChinese, "GBK", "", "GB18030"},
      {&kChinese, "GB2312", "", "GB18030"},
      {&kTraditional, "BIG5", "", "Big5"},
      {&kTraditionalShort, "BIG5", "", "Big5"},
      {&kJapanese, "SHIFT_JIS", "", "Shift_JIS"},
      {&kKorean, "EUC-KR", "", "EUC-KR"},
      {&kRussian, "CP1251", "", "Windows-1251"},
      {&kChinese, "UTF-16LE", std::string("\xFF\xFE", 2), "UTF-16LE"},
      {&kChinese, "UTF-16BE", std::string("\xFE\xFF", 2), "UTF-16BE"},
      {&kRussian, "UTF-16LE", "", "UTF-16LE"},
      {&kJapanese, "UTF-32LE", std::string("\xFF\xFE\0\0", 4), "UTF-32LE"},
  };
  return cases;
}

// Gives names such as "zh/UTF-8+BOM"; the ending tells apart two rows that share sample and
// encoding.
inline std::string label(const EncodedCase& c) {
  return std::string(c.sample->name) + "/" + c.iconvName + (c.bom.empty() ? "" : "+BOM");
}

}  // namespace corvane::testing
