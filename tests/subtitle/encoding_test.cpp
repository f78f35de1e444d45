// Subtitle files in the encodings found in the wild: reading, saving and shifting.
// Texts are encoded with iconv (through GLib); real files come from the shared corpus.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/operations.h"
#include "base/charset.h"
#include "hosts/bridge.h"
#include "subtitle/subtitle.h"
#include "subtitle/utf8copy.h"
#include "tests/subtitle/fixture.h"
#include "tests/support/encoded_text.h"

namespace corvane::subtest {
namespace {

using namespace corvane::testing;

// Adds nothing to SubtitleTest but a suite name of its own.
class EncodingTest : public SubtitleTest {};

// Every reader gives the Unicode text, whatever the encoding; never a U+FFFD.
TEST_F(EncodingTest, LoadPreviewAndCheckDecode) {
  // Each case is tried as SRT and as ASS, and all the ways of reading a file have to agree on the
  // same text: load, preview, quality check and detection.
  for (const auto& c : encodedCases()) {
    const Sample& s = *c.sample;
    for (const char* ext : {".srt", ".ass"}) {
      const std::string text = std::string(ext) == ".srt" ? srtOf(s) : assOf(s);
      // The BOM is put in front of the encoded bytes by hand. Sample, encoding and extension all
      // go into the file name, so no case writes over another.
      const std::string path = write(std::string(s.name) + "_" + c.iconvName + ext, c.bom + encode(text, c.iconvName));
      SCOPED_TRACE(label(c) + ext);
      auto cues = LoadSubtitle(app, path);
      // Fatal, because the loop below indexes the sample's lines by cue.
      ASSERT_EQ(cues.size(), s.lines.size());
      for (size_t i = 0; i < cues.size(); ++i) EXPECT_EQ(cues[i].Text, s.lines[i]);
      // A preview stops after a few lines (6 of 30 cues in the stray bytes test below), so this
      // equality holds only while a sample is no longer than that limit.
      EXPECT_EQ(ReadSubtitlePreview(path), s.lines);
      EXPECT_TRUE(CheckSubtitleQuality(app, path).empty());
      EXPECT_EQ(DetectSubtitleEncoding(app, path), c.detected);
      // The user's choice is taken as it is.
      EXPECT_EQ(LoadSubtitle(app, path, c.detected).size(), s.lines.size());
    }
  }
  // The message is built only when the check fails, so front() isn't called on an empty list.
  EXPECT_TRUE(logs().empty()) << logs().front();
}

TEST_F(EncodingTest, CorpusFilesGiveFfmpegsCueCount) {
  // Fixed counts for real files. A wrong guess of the encoding can still give the right count,
  // which is why the texts are searched for U+FFFD as well.
  const std::vector<std::pair<std::string, size_t>> files = {
      {kEncodings + "/ums__chinese_big5_crlf_zero_indexes.srt", 50},
      {kEncodings + "/ums__chinese_gb18030_crlf.srt", 45},
      {kEncodings + "/ums__russian_cp1251_crlf.srt", 45},
      {kEncodings + "/ums__russian_utf16le_bom_crlf.srt", 45},
      {kEncodings + "/jpsubs__deathnote01_fonts_graphics.ssa", 331},
      {kSubtitles + "/pysrt__utf16be_bom.srt", 7},
      {kSubtitles + "/pysrt__utf16le_bom.srt", 7},
  };
  for (const auto& [path, count] : files) {
    auto cues = LoadSubtitle(app, path);
    EXPECT_EQ(cues.size(), count) << path;
    // These three bytes are U+FFFD in UTF-8, the character put in place of bytes that can't be
    // decoded.
    for (const auto& cue : cues) EXPECT_EQ(cue.Text.find("\xEF\xBF\xBD"), std::string::npos) << path;
  }
  // The same Russian text in two encodings reads the same.
  auto cp1251 = LoadSubtitle(app, kEncodings + "/ums__russian_cp1251_crlf.srt");
  // The UTF-16 file names its encoding with a BOM, while the CP1251 file has nothing of the kind
  // and must be detected. Equal texts show that the detection chose the right code page and not
  // just one that decodes.
  auto utf16 = LoadSubtitle(app, kEncodings + "/ums__russian_utf16le_bom_crlf.srt");
  ASSERT_EQ(cp1251.size(), utf16.size());
  for (size_t i = 0; i < cp1251.size(); ++i) EXPECT_EQ(cp1251[i].Text, utf16[i].Text);
}

// GBK text read as UTF-8 by the user's choice is wrong nearly throughout, unlike the few stray
// bytes of the next test, so the load is refused with one error and no cues.
TEST_F(EncodingTest, UndecodableFileIsReportedNotReplaced) {
  const std::string path = write("gbk.srt", encode(srtOf(kChinese), "GBK"));
  EXPECT_TRUE(LoadSubtitle(app, path, "UTF-8").empty());
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_TRUE(logs()[0].starts_with("error: 读取字幕失败: 不是有效的 UTF-8 文本")) << logs()[0];
  EXPECT_TRUE(ReadSubtitlePreview(path, "UTF-8").empty());
  EXPECT_TRUE(CheckSubtitleQuality(app, path, "UTF-8").empty());
  // One line comes from the load and one from the quality check; the preview gets no App and adds
  // none.
  EXPECT_EQ(logs().size(), 2u);
}

// Real UTF-8 files often carry a few stray bytes (cut or joined by hand): they are read
// as UTF-8 with U+FFFD in their place, the user is told where, and ffmpeg gets a
// clean copy while the file itself stays as it was.
TEST_F(EncodingTest, StrayBytesInUtf8AreShownAsReplacementAndNamed) {
  // Thirty cues, cue i starting at minute i and lasting one second, so cue 3 runs from
  // 00:03:00,000 to 00:03:01,000. The number at the end of each text makes every cue findable.
  std::string good;
  for (int i = 1; i <= 30; ++i) {
    const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
    good += std::to_string(i) + "\n00:" + minute + ":00,000 --> 00:" + minute + ":01,000\n你好，世界" + std::to_string(i) + "\n\n";
  }
  std::string broken = good;
  // The first match is in cue 1, between the comma and the word, so its text becomes the comma,
  // the bad byte and then "世界1".
  const size_t first = broken.find("世界");
  broken.insert(first, "\xFF");
  // Searched after the first insertion, so the offset already counts the added byte. The "3\n" at
  // the end picks cue 3 and can't match cue 30.
  const size_t second = broken.find("你好，世界3\n");
  // 0xC3 calls for a continuation byte and "(" is none, so only the first byte is replaced and the
  // bracket survives, as the text expected of cue 3 shows.
  broken.insert(second, "\xC3\x28");  // a cut two-byte sequence
  const std::string path = write("stray.srt", broken);
  // The message counts bytes from 1, hence the + 1. The first offset is still right after the
  // second insertion, which lies further on.
  const std::string note = "warn: 第 " + std::to_string(first + 1) + "、" + std::to_string(second + 1) +
                           " 字节不是有效的 UTF-8，已显示为 \xEF\xBF\xBD";
  for (const std::string choice : {"", "UTF-8"}) {
    SCOPED_TRACE("choice " + choice);
    // The log is compared as a whole below, so lines from the round before must go first.
    host.clear();
    auto cues = LoadSubtitle(app, path, choice);
    ASSERT_EQ(cues.size(), 30u);
    EXPECT_EQ(cues[0].Text, "你好，\xEF\xBF\xBD世界1");
    EXPECT_EQ(cues[2].Text, "\xEF\xBF\xBD(你好，世界3");
    EXPECT_EQ(logs(), std::vector<std::string>{note});
    EXPECT_EQ(ReadSubtitlePreview(path, choice).size(), 6u);
    EXPECT_EQ(DetectSubtitleEncoding(app, path, choice), "UTF-8");
    // Cleared again so that the check has to give the note itself, once, and not lean on the one
    // from the load.
    host.clear();
    EXPECT_TRUE(CheckSubtitleQuality(app, path, choice).empty());
    EXPECT_EQ(logs(), std::vector<std::string>{note});
  }
  // More places than are listed are counted.
  std::string many = good;
  // "你" takes three bytes, so the stray byte lands between the two characters. That cue no longer
  // matches "你好", and the next round finds the following cue: seven cues get one bad byte each.
  for (int i = 0; i < 7; ++i) many.insert(many.find("你好") + 3, "\x80");
  host.clear();
  ASSERT_EQ(LoadSubtitle(app, write("many.srt", many)).size(), 30u);
  ASSERT_EQ(logs().size(), 1u);
  // Only the total is checked, not which places are written out before it.
  EXPECT_NE(logs()[0].find(" 等 7 处字节不是有效的 UTF-8"), std::string::npos) << logs()[0];

  // ffmpeg reads a clean UTF-8 copy; the file is left byte for byte.
  Utf8SubtitleCopies copies;
  ASSERT_TRUE(copies.prepare({path}, "", nullptr));
  ASSERT_TRUE(copies.copied());
  EXPECT_NE(copies.paths()[0], path);
  const std::string copy = read(copies.paths()[0]);
  // The length is passed so that the whole copy is checked and not just the part before a NUL.
  // U+FFFD is itself valid UTF-8 and passes.
  EXPECT_TRUE(g_utf8_validate(copy.data(), static_cast<gssize>(copy.size()), nullptr));
  EXPECT_NE(copy.find("你好，\xEF\xBF\xBD世界"), std::string::npos);
  EXPECT_EQ(read(path), broken);
  // A clean file goes as it is.
  Utf8SubtitleCopies clean;
  const std::string cleanPath = write("clean.srt", good);
  // With nothing to mend, the path handed on is the file's own.
  ASSERT_TRUE(clean.prepare({cleanPath}, "", nullptr));
  EXPECT_EQ(clean.paths()[0], cleanPath);
}

TEST_F(EncodingTest, SaveKeepsTheEncodingAndReloadsTheSameText) {
  for (const char* ext : {".srt", ".ass"}) {
    const std::string text = std::string(ext) == ".srt" ? srtOf(kChinese) : assOf(kChinese, "默认");
    const std::string source = write(std::string("gbk") + ext, encode(text, "GBK"));
    // Read before anything else touches the file, so the last check of the loop would notice a
    // save that altered its source.
    const std::string before = read(source);
    auto cues = LoadSubtitle(app, source);
    ASSERT_EQ(cues.size(), 3u);
    const std::string target = dir / (std::string("saved") + ext);
    // The cues go back just as they were loaded, so any byte that differs was changed by the save
    // itself.
    ASSERT_TRUE(SaveSubtitle(app, source, target, cues));
    // Still GBK, byte for byte: nothing was edited.
    EXPECT_EQ(read(target), before) << ext;
    auto again = LoadSubtitle(app, target);
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].Text, kChinese.lines[i]);
    EXPECT_EQ(read(source), before);  // the source is left alone
  }
}

// Shifted copies keep the encoding and the BOM; ASCII-compatible ones change only in
// their stamps, byte for byte.
TEST_F(EncodingTest, ShiftKeepsEncodingAndMovesEveryCue) {
  // bom is written in front of the input and expected in front of the output; encode() is applied
  // to the text alone.
  struct Case {
    const Sample* sample;
    const char* iconvName;
    std::string bom;
    const char* ext;
  };
  const std::vector<Case> cases = {
      {&kChinese, "GBK", "", ".srt"},
      {&kTraditional, "BIG5", "", ".srt"},
      {&kChinese, "UTF-16LE", std::string("\xFF\xFE", 2), ".srt"},
      {&kChinese, "UTF-16BE", std::string("\xFE\xFF", 2), ".srt"},
      {&kJapanese, "UTF-16LE", std::string("\xFF\xFE", 2), ".ass"},
      {&kKorean, "EUC-KR", "", ".ass"},
      {&kRussian, "CP1251", "", ".srt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.iconvName) + c.ext);
    const bool srt = std::string(c.ext) == ".srt";
    std::string text = srt ? srtOf(*c.sample) : assOf(*c.sample);
    std::string expected = text;
    // Builds the expected text by plain replacement, apart from the code under test: with an
    // offset of 10, "00:00:03,000" becomes "00:00:13,000". A replaced stamp has 1 as its tens
    // digit, so no later round matches it. Only whole seconds from 1 to 6 are handled; a sample
    // with other stamps needs a wider range.
    for (int second = 6; second >= 1; --second) {
      const std::string from = srt ? "00:00:0" + std::to_string(second) + ",000" : "0:00:0" + std::to_string(second) + ".00";
      const std::string to = srt ? "00:00:1" + std::to_string(second) + ",000" : "0:00:1" + std::to_string(second) + ".00";
      // Old and new stamps have the same length, so going on from at + 1 is right after a
      // replacement.
      for (size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + 1)) {
        expected.replace(at, from.size(), to);
      }
    }
    const std::string path = write(std::string("in_") + c.iconvName + c.ext, c.bom + encode(text, c.iconvName));
    ASSERT_TRUE(ShiftSubtitleFile(app, path, dir / "out", 10));
    // The whole file is compared, so the encoding, the BOM and each byte outside the stamps are
    // covered at once.
    EXPECT_EQ(read(dir / ("out/" + shiftedFileName(path, 10))), c.bom + encode(expected, c.iconvName));
  }
}

TEST_F(EncodingTest, ShiftMovesEveryCueOfCorpusFiles) {
  for (const std::string name : {"ums__chinese_big5_crlf_zero_indexes.srt", "ums__chinese_gb18030_crlf.srt",
                                 "ums__russian_utf16le_bom_crlf.srt", "jpsubs__deathnote01_fonts_graphics.ssa"}) {
    const std::string path = kEncodings + "/" + name;
    ASSERT_TRUE(ShiftSubtitleFile(app, path, dir / "out", 2));
    const std::string out = dir / ("out/" + shiftedFileName(path, 2));
    const std::string bytes = read(out);
    // Encoding and BOM are taken from the raw bytes, before any decoding. The loads below would
    // give the same text even if the shift had turned the file into UTF-8.
    EXPECT_EQ(charset::detect(bytes), charset::detect(readFile(path))) << name;
    EXPECT_EQ(charset::bomOf(bytes).size, charset::bomOf(readFile(path)).size) << name;
    auto before = LoadSubtitle(app, path);
    auto after = LoadSubtitle(app, out);
    ASSERT_EQ(before.size(), after.size()) << name;
    ASSERT_FALSE(before.empty());
    for (size_t i = 0; i < before.size(); ++i) {
      // Compared in milliseconds and not as stamps, since the files are SRT and SSA; the cue's own
      // Format tells cueMs which syntax to read.
      EXPECT_EQ(cueMs(after[i].Start, after[i].Format), cueMs(before[i].Start, before[i].Format) + 2000)
          << name << " cue " << i;
      EXPECT_EQ(after[i].Text, before[i].Text);
    }
  }
}

}  // namespace
}  // namespace corvane::subtest
