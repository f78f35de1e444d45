// Variants of the formats as real files write them: blank-only separators, "." before
// SRT milliseconds, SSA "Marked=", typeset ASS, and WebVTT.
#include <gtest/gtest.h>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "platform/process.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// The macro has to expand to a string literal, since the two parts are joined at compile time.
const std::string kEncodings = CORVANE_SOURCE_DIR "/../shared/corpus/encodings";

class VariantsTest : public SubtitleTest {
 protected:
  // Returns the shifted bytes, found under the plain output name; tests that shift more than once
  // use a new file name each time so that this name is free.
  std::string shift(const std::string& name, const std::string& content, double offset) {
    std::string path = write(name, content);
    EXPECT_TRUE(ShiftSubtitleFile(app, path, dir / "out", offset));
    return read(dir / ("out/" + shiftedFileName(path, offset)));
  }
};

TEST(SRTVariants, BlankOnlyLinesSeparateCues) {
  // The cues are parted by one such line after A and by two after B; a longer gap must not produce
  // an extra cue or change the numbering.
  for (const std::string separator : {"", " ", "\t", "  \t "}) {
    const std::string content = "1\n00:00:01,000 --> 00:00:02,000\nA\n" + separator +
                                "\n2\n00:00:03,000 --> 00:00:04,000\nB\n" + separator + "\n" + separator + "\n" +
                                "3\n00:00:05,000 --> 00:00:06,000\nC\n";
    auto cues = readEntries(SubtitleKind::SRT, content);
    ASSERT_EQ(cues.size(), 3u) << "[" << separator << "]";
    EXPECT_EQ(cues[0].Text, "A");
    EXPECT_EQ(cues[1].Text, "B");
    EXPECT_EQ(cues[2].Index, 3);
  }
  // A blank-only line inside a saved text would split the cue: it is left out.
  EXPECT_EQ(writeEntries(SubtitleKind::SRT, {srtCue(1, "00:00:01,000", "00:00:02,000", "A\n  \nB")}),
            "1\n00:00:01,000 --> 00:00:02,000\nA\nB\n");
}

// The first stamp line mixes both marks, and each stamp keeps its own: 08,500 becomes 09,500 and
// 11.890 becomes 12.890.
TEST_F(VariantsTest, SRTDottedTimesAreReadAndShiftedKeepingTheDot) {
  const std::string in = "1\n00:00:08,500 --> 00:00:11.890\nA\n\n2\n00:00:12.000 --> 00:00:12.200\nB\n";
  EXPECT_EQ(shift("dot.srt", in, 1),
            "1\n00:00:09,500 --> 00:00:12.890\nA\n\n2\n00:00:13.000 --> 00:00:13.200\nB\n");
  EXPECT_EQ(cueMs("00:00:11.890", "srt"), 11890);
  const std::string path = write("dot2.srt", in);
  auto issues = CheckSubtitleQuality(app, path);
  // Cue 2 lasts from 12.000 to 12.200, which is 200 ms and under the limit of 300. The check can
  // find that only if the dotted stamps are read with their milliseconds.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Type, "short");
  EXPECT_EQ(issues[0].Detail, "显示时长仅 200ms（< 300ms）");
}

// In SSA the first field is "Marked=" and a digit where ASS has the layer number. Both stamps
// behind it move, and the prefix and the four-digit margins stay as they are.
TEST_F(VariantsTest, SSAMarkedEventsAreShifted) {
  const std::string in =
      "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: Marked=0,0:00:01.00,0:00:02.00,*Default,,0000,0000,0000,,A\n"
      "Dialogue: Marked=1,0:00:03.00,0:00:04.00,*Default,,0000,0000,0000,,B\n";
  EXPECT_EQ(shift("m.ssa", in, 0.5),
            "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: Marked=0,0:00:01.50,0:00:02.50,*Default,,0000,0000,0000,,A\n"
            "Dialogue: Marked=1,0:00:03.50,0:00:04.50,*Default,,0000,0000,0000,,B\n");
}

// Override blocks in braces vanish, \N and \n become line feeds and \h a blank. Text after a \p
// tag with a number above 0 is a drawing and is dropped until \p0.
TEST(ASSVisibleText, Rules) {
  struct Case {
    const char* in;
    const char* out;
  };
  // \pos and \pbo start like the drawing tag and must not hide the text after them, while a \p2
  // behind a \pos in the same block must. A brace that is never closed and an unknown escape such
  // as \s stay as text.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"{\\an8\\fs40\\c&H00FFFF&}Top", "Top"},
      {"one\\Ntwo\\nthree", "one\ntwo\nthree"},
      {"a\\hb", "a b"},
      {"{\\k20}ka{\\k30}ra{\\kf40}o{\\ko10}ke", "karaoke"},
      {"{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}after", "after"},
      {"{\\pos(10,10)\\p2}m 0 0 b 1 1 2 2 3 3", ""},
      {"{\\pos(320,240)}not drawing", "not drawing"},
      {"{\\pbo5}still text", "still text"},
      {"unclosed {brace", "unclosed {brace"},
      {"{comment}visible\\N{\\i1}second", "visible\nsecond"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(subcue::assVisibleText(c.in), c.out) << c.in;
}

// Raw lines would be far over the width limit of 80; just what a viewer sees may count. The third
// cue has 50 characters on each of two lines, so neither is too wide although both together would
// be.
TEST_F(VariantsTest, ASSQualityAndPreviewUseVisibleText) {
  const std::string tags(200, 'x');
  const std::string longLine(81, 'w');
  const std::string content =
      "[Events]\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\blur2\\" + tags + "}short line\n"
      "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l " + tags + "{\\p0}\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\k10}" + std::string(50, 'a') + "\\N{\\k10}" +
      std::string(50, 'b') + "\n"
      "Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,{\\i1}" + longLine + "\\h\n";
  const std::string path = write("typeset.ass", content);
  auto issues = CheckSubtitleQuality(app, path);
  // Cue 4 is reported with 82: 81 letters and the blank made from \h. The tag block of the first
  // cue and the drawing of the second count for nothing.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].Index, 4);
  EXPECT_EQ(issues[0].Detail, "行宽 82 字符（> 80）");
  // The preview skips the cue that holds nothing but a drawing, joins the lines of one ASS cue
  // with a blank and cuts the blank at the end that the width check counted.
  EXPECT_EQ(ReadSubtitlePreview(path),
            (std::vector<std::string>{"short line", std::string(50, 'a') + " " + std::string(50, 'b'), longLine}));
}

// Everything before "intro" must yield no cue, and "intro" itself is an identifier, not text. The
// cues are parted by a line of two blanks, and their stamps come with and without hours.
const std::string kVTT =
    "WEBVTT - a title\n"
    "X-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:0\n"
    "\n"
    "NOTE a comment\n"
    "\n"
    "STYLE\n"
    "::cue { color: red }\n"
    "\n"
    "REGION\n"
    "id:fred\n"
    "\n"
    "intro\n"
    "00:11.000 --> 00:13.500 align:start line:0\n"
    "<v Roger>Hello</v> <i>there</i>\n"
    "second line\n"
    "  \n"
    "01:02:03.004 --> 01:02:04.000\n"
    "晚上好\n";

// Loading keeps the tags in the text, while the preview strips them and lists each text line on
// its own. The settings after the end stamp do not become part of End.
TEST_F(VariantsTest, WebVTTReadPreviewCheck) {
  const std::string path = write("clip.vtt", kVTT);
  auto cues = LoadSubtitle(app, path);
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].Start, "00:11.000");
  EXPECT_EQ(cues[0].End, "00:13.500");
  EXPECT_EQ(cues[0].Text, "<v Roger>Hello</v> <i>there</i>\nsecond line");
  EXPECT_EQ(cues[0].Format, "vtt");
  EXPECT_EQ(cues[1].Index, 2);
  EXPECT_EQ(cueMs(cues[0].Start, "vtt"), 11000);
  // Two numbers before the fraction are minutes and seconds, three add the hours: 3600000 + 120000
  // + 3000 + 4 gives 3723004.
  EXPECT_EQ(cueMs(cues[1].Start, "vtt"), 3723004);
  EXPECT_EQ(ReadSubtitlePreview(path), (std::vector<std::string>{"Hello there", "second line", "晚上好"}));
  EXPECT_TRUE(CheckSubtitleQuality(app, path).empty());

  // The corpus file: header text, NOTE, STYLE and REGION blocks, identifiers, settings.
  auto corpus = LoadSubtitle(app, kEncodings + "/pysubs2__vtt_example.vtt");
  // The count fails if a header, a comment block or an identifier is taken for a cue, or if a cue
  // is lost.
  EXPECT_EQ(corpus.size(), 11u);
  for (const auto& cue : corpus) EXPECT_NE(cue.Start.find(':'), std::string::npos);
}

TEST_F(VariantsTest, WebVTTShiftKeepsStampForms) {
  // An hour does not fit the short form, so 00:11.000 gains an hours part and becomes
  // 01:00:11.000, while the settings behind it stay.
  const std::string out = shift("clip.vtt", kVTT, 3600);
  EXPECT_NE(out.find("\n01:00:11.000 --> 01:00:13.500 align:start line:0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n02:02:03.004 --> 02:02:04.000\n"), std::string::npos);
  // A result below one hour keeps the short form, and the last check shows both stamps stopping at
  // zero without gaining hours.
  const std::string back = shift("clip2.vtt", "WEBVTT\n\n00:11.000 --> 00:13.500\nA\n", -1);
  EXPECT_EQ(back, "WEBVTT\n\n00:10.000 --> 00:12.500\nA\n");
  EXPECT_EQ(shift("clip3.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n", -5),
            "WEBVTT\n\n00:00.000 --> 00:00.000\nA\n");
}

// WebVTT can be saved and converted from, but it is no target for conversion.
TEST_F(VariantsTest, WebVTTSaveAndConvert) {
  const std::string path = write("clip.vtt", kVTT);
  auto cues = LoadSubtitle(app, path);
  ASSERT_TRUE(SaveSubtitle(app, path, dir / "saved.vtt", cues));
  // Nothing edited: the file is saved as it was.
  EXPECT_EQ(read(dir / "saved.vtt"), kVTT);
  ASSERT_TRUE(ConvertSubtitle(app, dir / "saved.vtt", dir / "conv"));
  auto srt = LoadSubtitle(app, dir / "conv/saved.srt");
  ASSERT_EQ(srt.size(), 2u);
  // SRT always needs hours and a comma, so the short stamp 00:11.000 is filled up on conversion.
  EXPECT_EQ(srt[0].Start, "00:00:11,000");
  EXPECT_EQ(srt[1].Text, "晚上好");
  EXPECT_EQ(BatchConvertSubtitles(app, dir.path(), "srt"), 2);  // clip.vtt and saved.vtt
  // The refused target converts nothing and returns 0; the reason is found in the log alone.
  EXPECT_EQ(BatchConvertSubtitles(app, dir.path(), "vtt"), 0);
  EXPECT_EQ(logs().back(), "error: 目标格式不支持: vtt");
}

}  // namespace
}  // namespace corvane::subtest
