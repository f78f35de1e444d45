/*
 * Checks shifting from the single stamp up to the whole file and the bridge. The ShiftTime tests
 * cover the arithmetic, the output names and UTF-16 text without touching files. The ShiftFileTest
 * cases write a file, shift it into an "out" folder and compare all bytes, so they also pin down
 * what must stay untouched. The output name is computed with shiftedFileName, the function whose
 * results are tested on their own here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "base/charset.h"
#include "subtitle/readwrite.h"
#include "subtitle/format.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

struct StampCase {
  const char* in;
  double offset;
  const char* out;
};

// The offset in seconds is cut to whole milliseconds towards zero, so -0.0005 does nothing.
// Results stop at zero, and hours grow past two digits. The huge offset is held at 9e18 ms, which
// is 2500000000000 hours and leaves room below the 64-bit limit for adding the stamp. A stamp
// without numbers counts as zero.
TEST(ShiftTime, SRTStamps) {
  const std::vector<StampCase> cases = {
      {"00:00:01,000", 1.5, "00:00:02,500"},
      {"00:00:02,500", 1.5, "00:00:04,000"},
      {"00:00:01,000", -2, "00:00:00,000"},
      {"00:00:01,000", 1.001, "00:00:02,000"},  // 1.001 s is 1000 ms after truncation
      {"00:00:01,000", -0.0005, "00:00:01,000"},
      {"00:59:59,999", 0.001, "01:00:00,000"},
      {"99:59:59,999", 0.001, "100:00:00,000"},
      {"00:00:00,000", 3723.004, "01:02:03,004"},
      {"junk", 1, "00:00:01,000"},
      {"00:01", 0, "00:01:00,000"},                        // missing numbers count as 0
      {"00:00:01,000", 1e300, "2500000000000:00:01,000"},  // absurd offsets saturate
      {"00:00:01,000", -1e300, "00:00:00,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(subtitleFormat(SubtitleKind::SRT).stamp.shift(c.in, c.offset), c.out) << c.in << " + " << c.offset;
}

// ASS counts in hundredths, again cut towards zero: 0.29 becomes 28, so 1.00 moves to 1.28. The
// fraction is read as a whole number, so ".5" means 5 hundredths and comes back as ".05".
TEST(ShiftTime, ASSStamps) {
  const std::vector<StampCase> cases = {
      {"0:00:01.00", 1.5, "0:00:02.50"},   {"0:00:03.50", 1.5, "0:00:05.00"},
      {"0:00:01.00", 0.29, "0:00:01.28"},  // 0.29 * 100.0 is just below 29
      {"9:59:59.99", 0.21, "10:00:00.20"}, {"0:00:00.50", -1, "0:00:00.00"},
      {"0:00:01.5", 0, "0:00:01.05"},
  };
  for (const auto& c : cases) EXPECT_EQ(subtitleFormat(SubtitleKind::ASS).stamp.shift(c.in, c.offset), c.out) << c.in << " + " << c.offset;
}

// The sign depends on whether the offset is below zero, not on the rounded figure: -0.04 shows as
// -0.0, but negative zero as +0.0. One decimal is kept, so 0.25 shows as 0.2, and the extension is
// put in lower case.
TEST(ShiftTime, OutputNames) {
  const std::vector<std::tuple<std::string, double, std::string>> cases = {
      {"/x/Movie.srt", 1.5, "Movie.shifted(+1.5s).srt"},     {"/x/Movie.srt", -2, "Movie.shifted(-2.0s).srt"},
      {"/x/Movie.srt", -0.04, "Movie.shifted(-0.0s).srt"},   {"/x/Movie.srt", 0, "Movie.shifted(+0.0s).srt"},
      {"/x/Movie.srt", -0.0, "Movie.shifted(+0.0s).srt"},    {"/x/Movie.SRT", 1.5, "Movie.shifted(+1.5s).srt"},
      {"/subs/a.b.Ass", 0.25, "a.b.shifted(+0.2s).ass"}, {"/x/电影.ssa", 10, "电影.shifted(+10.0s).ssa"},
  };
  for (const auto& [path, offset, name] : cases) EXPECT_EQ(shiftedFileName(path, offset), name) << path;
}

class ShiftFileTest : public SubtitleTest {
 protected:
  // Reads the output under its plain name. A second call with the same file name and offset in one
  // test would write a numbered copy and read the old one here, so names or offsets must differ.
  std::string shift(const std::string& name, const std::string& content, double offset) {
    std::string path = write(name, content);
    EXPECT_TRUE(ShiftSubtitleFile(app, path, dir / "out", offset));
    return read(dir / ("out/" + shiftedFileName(path, offset)));
  }
};

// SRT stamps are found by shape alone, wherever they stand. The one in the cue text moves and the
// invalid byte \xFF passes through, but 0:00:03,000 has a one-digit hour and stays. In
// 123:00:00,0000 the inner 23:00:00,000 matches, so the outer 1 and 0 remain around 23:00:01,500.
TEST_F(ShiftFileTest, SRTEveryStampAnywhereAndNothingElse) {
  const std::string in =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500 X1:100\r\nsee 00:00:09,000 \xFF\r\n\r\n"
      "2\r\n0:00:03,000 --> 00:00:04.000\r\n123:00:00,0000\r\n";
  EXPECT_EQ(shift("Movie.srt", in, 1.5),
            "\xEF\xBB\xBF"
            "1\r\n00:00:02,500 --> 00:00:04,000 X1:100\r\nsee 00:00:10,500 \xFF\r\n\r\n"
            "2\r\n0:00:03,000 --> 00:00:05.500\r\n123:00:01,5000\r\n");
  EXPECT_EQ(logs().back(), "ok: 偏移完成 → Movie.shifted(+1.5s).srt");
}

// A pair of stamps counts only directly after "Dialogue:", optional blanks, an optional "Marked="
// and a number with a comma. The pair in the text, the Comment and the events with two-digit hours
// therefore keep their times.
TEST_F(ShiftFileTest, ASSOnlyEventLinesWithLayerNumber) {
  const std::string in =
      "[Events]\r\n"
      "Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hi 0:00:01.00,0:00:02.00\r\n"
      "Dialogue:\t12,0:00:01.00,0:00:03.50,Default,,0,0,0,,tab\r\n"
      "Dialogue: Marked=0,0:00:01.00,0:00:03.50,Default,,0,0,0,,ssa\r\n"
      "Comment: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,c\r\n"
      "Dialogue: 0,10:00:01.00,10:00:03.50,Default,,0,0,0,,long\r\n"
      "Dialogue: 0,9:59:59.99,9:59:59.99,Default,,0,0,0,,late";
  const std::string once = shift("a.ass", in, 1.5);
  EXPECT_EQ(once,
            "[Events]\r\n"
            "Dialogue: 0,0:00:02.50,0:00:05.00,Default,,0,0,0,,Hi 0:00:01.00,0:00:02.00\r\n"
            "Dialogue:\t12,0:00:02.50,0:00:05.00,Default,,0,0,0,,tab\r\n"
            "Dialogue: Marked=0,0:00:02.50,0:00:05.00,Default,,0,0,0,,ssa\r\n"
            "Comment: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,c\r\n"
            "Dialogue: 0,10:00:01.00,10:00:03.50,Default,,0,0,0,,long\r\n"
            "Dialogue: 0,10:00:01.49,10:00:01.49,Default,,0,0,0,,late");
  // A stamp pushed to two hour digits is not shifted again.
  std::string path = write("b.ssa", once);
  ASSERT_TRUE(ShiftSubtitleFile(app, path, dir / "out", -1.5));
  // The last line is 56 bytes long, so the last 60 cover it completely. It held 9:59:59.99 before
  // the first shift and 10:00:01.49 after it, and shifting back does not restore it.
  EXPECT_EQ(read(dir / "out/b.shifted(-1.5s).ssa").substr(once.size() - 60), once.substr(once.size() - 60));
}

// UTF-16 is shifted in its code units: the result is the UTF-8 shift encoded back,
// whatever the units around the stamps hold (units whose one byte looks like a digit or
// ':', pairs beyond the BMP, a cut last unit).
TEST(ShiftTime, Utf16UnitsGiveTheUtf8Result) {
  auto toUtf16 = [](std::string_view utf8, bool bigEndian) {
    std::string out;
    EXPECT_TRUE(charset::fromUtf8(utf8, bigEndian ? "UTF-16BE" : "UTF-16LE", out, nullptr));
    return out;
  };
  struct Case {
    SubtitleKind kind;
    std::string text;
  };
  // U+013A and U+303A end in the byte 3A, which is ':', and the second starts with 30, which is
  // '0'; a search over single bytes would be misled. The literal is split after \xBA because a hex
  // escape would take the following zeros as more digits. At 0.21 the ASS stamp 9:59:59.99 grows
  // to 10:00:00.20, so the text also changes length.
  const std::vector<Case> cases = {
      {SubtitleKind::SRT, "1\r\n00:00:01,000 --> 00:00:02,500\r\n你好ĺ00:00:03,000 😀\r\n"},
      {SubtitleKind::SRT, "\xC4\xBA" "00:00:01.000 \xE3\x80\xBA 12:34:56,789"},  // U+013A, U+303A
      {SubtitleKind::ASS, "Dialogue: 0,9:59:59.99,0:00:03.50,Default,,0,0,0,,嗨\\N😀\n"
                          "Dialogue:\t12,0:00:01.00,0:00:02.00,,\nComment: 0,0:00:01.00,0:00:02.00\n"},
      {SubtitleKind::VTT, "WEBVTT\n\n01:02.500 --> 01:04.000\n字幕\n\n00:59:59.000 --> 01:00:01.000 align:start\n"},
  };
  for (const auto& c : cases) {
    const SubtitleFormat& format = subtitleFormat(c.kind);
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(c.text + (bigEndian ? " BE" : " LE"));
      const std::string expected = toUtf16(subcue::shiftStampsText(format, c.text, 0.21), bigEndian);
      EXPECT_EQ(subcue::shiftStampsUtf16(format, toUtf16(c.text, bigEndian), bigEndian, 0.21), expected);
      // The added byte is half a unit; it must come out unchanged at the end and not disturb the
      // stamps before it.
      EXPECT_EQ(subcue::shiftStampsUtf16(format, toUtf16(c.text, bigEndian) + "x", bigEndian, 0.21), expected + "x");
    }
  }
}

TEST_F(ShiftFileTest, FileWithoutStampsIsCopied) {
  EXPECT_EQ(shift("plain.srt", "no stamps\r\n", -3), "no stamps\r\n");
  EXPECT_EQ(logs().back(), "ok: 偏移完成 → plain.shifted(-3.0s).srt");
}

// Each refusal returns false and logs one line. "noext" is never written, yet it gets the format
// message and not the read error, so the name is checked before the file is opened.
TEST_F(ShiftFileTest, Failures) {
  std::string good = write("a.srt", "00:00:01,000");
  std::string blocker = write("file", "x");
  // A folder where the output goes: the copy is written beside it.
  ASSERT_TRUE(makeDirs(dir / "out2/a.shifted(+1.0s).srt"));
  struct Case {
    std::string path, outDir, log;
  };
  const std::vector<Case> cases = {
      {"", dir / "out", "error: 请先选择字幕文件"},
      {write("a.sub", ""), dir / "out", "error: 仅支持 SRT / ASS 格式"},
      {dir / "noext", dir / "out", "error: 仅支持 SRT / ASS 格式"},
      {dir / "missing.srt", dir / "out", "error: 读取失败: "},
      {good, blocker + "/sub", "error: 创建目录失败"},
  };
  for (const auto& c : cases) {
    host.clear();
    EXPECT_FALSE(ShiftSubtitleFile(app, c.path, c.outDir, 1)) << c.log;
    auto lines = logs();
    ASSERT_EQ(lines.size(), 1u) << c.log;
    EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << lines[0];
  }
  host.clear();
  EXPECT_TRUE(ShiftSubtitleFile(app, good, dir / "out2", 1));
  // The number goes in front of the extension, so the copy keeps its subtitle type, and the log
  // names the file really written.
  EXPECT_EQ(read(dir / "out2/a.shifted(+1.0s) (2).srt"), "00:00:02,000");
  EXPECT_EQ(logs().back(), "ok: 偏移完成 → a.shifted(+1.0s) (2).srt");
  // Through the bridge the offset is a real; an integer fits too.
  auto out = bridgeOperations().call(app, "ShiftSubtitleFile", json::array({good, dir / "out", 2}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, true);
  EXPECT_EQ(read(dir / "out/a.shifted(+2.0s).srt"), "00:00:03,000");
  // A string is not turned into a number, so the operation does not run.
  EXPECT_FALSE(bridgeOperations().call(app, "ShiftSubtitleFile", json::array({good, dir / "out", "2"})).ran);
}

}  // namespace
}  // namespace corvane::subtest
