/*
 * Checks the conversion of cue times to milliseconds and the quality findings built on them. The
 * QualityTest cases write a small subtitle file, run CheckSubtitleQuality on it and compare the
 * findings as JSON, in order and with their exact messages. No findings come out as null, both for
 * a sound file and for one that cannot be read, and only the log tells these two apart.
 */
#include <gtest/gtest.h>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

TEST(SubTimeToMs, ReadsByFormat) {
  // The format decides what the digits after the mark are worth. SRT counts milliseconds, so ",5"
  // adds 5 and gives 1005; ASS and SSA count hundredths, so ".5" adds 50 and gives 1050. With two
  // parts, the first is minutes: "00:11.500" is 11500. Text that cannot be read gives 0.
  const std::vector<std::tuple<std::string, std::string, int64_t>> cases = {
      {"00:01:02,345", "srt", 62345},
      {"01:00:00,000", "srt", 3600000},
      {"00:00:01,5", "srt", 1005},
      {"0:01:02.34", "ass", 62340},
      {"0:00:01.5", "ass", 1050},
      {"0:00:01.5", "ssa", 1050},
      {"00:00:02,000 X1:100", "srt", 2000},
      {"00:00:03.766", "srt", 3766},  // written with a full stop, as many files are
      {"00:00:03.5", "srt", 3005},
      {"00:11.500", "vtt", 11500},     // WebVTT leaves out zero hours
      {"01:00:11.500", "vtt", 3611500},
      {"00:00:0,000", "srt", 0},
      {"garbage", "srt", 0},
      {"", "ass", 0},
      {"-1:00:00,000", "srt", -3600000},
      {"99999999999999999:00:00,000", "srt", INT64_MAX},  // saturates instead of overflowing
      {"1:2:3,4", "", 3723004},
  };
  for (const auto& [time, format, ms] : cases) EXPECT_EQ(cueMs(time, format), ms) << time << " " << format;
}

class QualityTest : public SubtitleTest {
 protected:
  // Runs the check on a scratch file whose extension picks the reader. The result is null rather
  // than an empty array when nothing is found, hence the is_null checks below.
  json check(const std::string& name, const std::string& content) {
    return listToJson(CheckSubtitleQuality(app, write(name, content)));
  }
  // The return type turns the issue into JSON by the program's own conversion, so expected and
  // actual findings have the same shape.
  static json finding(int64_t index, const std::string& start, const std::string& type, const std::string& detail) {
    return SubtitleIssue{index, start, type, detail};
  }
};

// Writes the times as given, without ordering them, so a test can make a cue that ends before it
// starts.
std::string srt(const std::vector<std::tuple<int, std::string, std::string, std::string>>& cues) {
  std::string out;
  for (const auto& [n, s, e, t] : cues) out += std::to_string(n) + "\n" + s + " --> " + e + "\n" + t + "\n\n";
  return out;
}

TEST_F(QualityTest, ShortCues) {
  // A cue is short when it lasts more than 0 and less than 300 ms: 299 and 1 are reported, 300 is
  // not. Neither is a length of 0 or the negative one of cue 4.
  EXPECT_EQ(check("a.srt", srt({{1, "00:00:01,000", "00:00:01,299", "a"},
                                {2, "00:00:02,000", "00:00:02,300", "b"},
                                {3, "00:00:03,000", "00:00:03,000", "c"},
                                {4, "00:00:05,000", "00:00:04,000", "d"},
                                {5, "00:00:06,000", "00:00:06,001", "e"}})),
            json::array({finding(1, "00:00:01,000", "short", "显示时长仅 299ms（< 300ms）"),
                         finding(5, "00:00:06,000", "short", "显示时长仅 1ms（< 300ms）")}));
  EXPECT_EQ(check("b.ass", "Dialogue: 0,0:00:01.00,0:00:01.25,Default,,0,0,0,,x\n"),
            json::array({finding(1, "0:00:01.00", "short", "显示时长仅 250ms（< 300ms）")}));
}

TEST_F(QualityTest, OverlapNamesTheNextCue) {
  // Cue 1 ends at 5000 and cue 2 starts at 4500, hence 500 ms. Cue 2 ends exactly where cue 7
  // starts, and touching is no overlap.
  EXPECT_EQ(check("a.srt", srt({{1, "00:00:01,000", "00:00:05,000", "a"},
                                {2, "00:00:04,500", "00:00:06,000", "b"},
                                {7, "00:00:06,000", "00:00:09,000", "c"},
                                {8, "00:00:10,000", "00:00:11,000", "d"}})),
            json::array({finding(1, "00:00:01,000", "overlap", "与第 2 条重叠 500ms")}));
  // Only neighbours: cue 1 overlaps cue 3 but not cue 2.
  EXPECT_TRUE(check("b.srt", srt({{1, "00:00:01,000", "00:00:10,000", "a"},
                                  {2, "00:00:11,000", "00:00:03,000", "b"},
                                  {3, "00:00:05,000", "00:00:08,000", "c"}}))
                  .is_null());
}

TEST_F(QualityTest, OrderWithinACueAndLineWidth) {
  std::string zh80, zh81;
  for (int i = 0; i < 80; ++i) zh80 += "中";
  zh81 = zh80 + "文";
  // Width is counted in characters, not bytes: 80 Chinese characters take 240 bytes and still fit,
  // and 79 letters plus two accented ones make 81. Cue 2 has lines of 80, 81 and 162 but gets one
  // finding, for the first line over the limit. Findings of one cue come as empty, short, overlap.
  EXPECT_EQ(check("a.srt", srt({{1, "00:00:01,000", "00:00:01,100", ""},
                                {2, "00:00:01,050", "00:00:02,000", zh80 + "\n" + zh81 + "\n" + zh81 + zh81},
                                {3, "00:00:03,000", "00:00:04,000", std::string(81, 'x')},
                                {4, "00:00:05,000", "00:00:06,000", std::string(79, 'y') + "éé"}})),
            json::array({finding(1, "00:00:01,000", "empty", "字幕文本为空"),
                         finding(1, "00:00:01,000", "short", "显示时长仅 100ms（< 300ms）"),
                         finding(1, "00:00:01,000", "overlap", "与第 2 条重叠 50ms"),
                         finding(2, "00:00:01,050", "long_line", "行宽 81 字符（> 80）"),
                         finding(3, "00:00:03,000", "long_line", "行宽 81 字符（> 80）"),
                         finding(4, "00:00:05,000", "long_line", "行宽 81 字符（> 80）")}));
  // Stray bytes in UTF-8 are measured as the replacement characters shown, and named.
  EXPECT_EQ(check("bad.srt", srt({{1, "00:00:05,000", "00:00:06,000", zh80 + "\xFF\xFE"}})),
            json::array({finding(1, "00:00:05,000", "long_line", "行宽 82 字符（> 80）")}));
  // Calling back() on an empty vector is undefined, so an empty log must end the test first.
  ASSERT_FALSE(logs().empty());
  EXPECT_TRUE(logs().back().starts_with("warn: 第 ")) << logs().back();
  // An ASS text is measured as shown: \N breaks the line, override blocks do not count.
  EXPECT_TRUE(check("b.ass", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}" + std::string(38, 'a') + "\\N" +
                                 std::string(38, 'b') + "\n")
                  .is_null());
  // Counted raw, this text would be 5 + 38 + 2 + 81 = 126 wide. The finding says 81, the second
  // shown line alone.
  EXPECT_EQ(check("c.ass", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}" + std::string(38, 'a') + "\\N" +
                               std::string(81, 'b') + "\n"),
            json::array({finding(1, "0:00:01.00", "long_line", "行宽 81 字符（> 80）")}));
}

TEST_F(QualityTest, NothingToReport) {
  EXPECT_TRUE(check("a.srt", srt({{1, "00:00:01,000", "00:00:02,000", "fine"}})).is_null());
  EXPECT_TRUE(check("b.srt", "no cues").is_null());
  // Neither a file without findings nor one without cues writes to the log.
  EXPECT_TRUE(logs().empty());
  // The list is empty here too, so the error line checked below is what reveals the failed read.
  EXPECT_TRUE(CheckSubtitleQuality(app, dir / "missing.srt").empty());
  auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("error: 读取字幕失败: ", 0), 0u);
  auto out = bridgeOperations().call(app, "CheckSubtitleQuality", json::array({dir / "missing.srt"}));
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
}

}  // namespace
}  // namespace corvane::subtest
