/*
 * Runs ConvertSubtitle and BatchConvertSubtitles on files in a scratch folder and checks what they
 * write, log, return and refuse. A single conversion takes its direction from the source's
 * extension, SRT to ASS and ASS or SSA to SRT, and writes into a given folder. The batch is told
 * the target format and writes beside the sources, without entering sub-folders. Log lines are
 * compared as exact text, so the host is cleared between calls whose logs are checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// All times are whole hundredths of a second, so a trip through ASS loses nothing: 00:01:05,250
// becomes 0:01:05.25 and comes back the same. The first cue has two lines, to test the line break
// both ways.
const std::string kSrt =
    "1\n00:00:01,000 --> 00:00:02,500\n你好\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond\n\n"
    "3\n00:01:05,250 --> 00:01:07,000\n第三\n";

// True for folders as well as files; the refusal test uses it on an output folder.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

class ConvertTest : public SubtitleTest {};

TEST_F(ConvertTest, SRTToASSAndBackKeepsCuesAndTimes) {
  std::string src = write("x.srt", kSrt);
  ASSERT_TRUE(ConvertSubtitle(app, src, dir / "out"));
  EXPECT_EQ(logs(), (std::vector<std::string>{"info: 字幕转换: .srt → .ass", "ok: 转换成功 → x.ass"}));
  auto ass = LoadSubtitle(app, dir / "out/x.ass");
  ASSERT_EQ(ass.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> times = {
      {"0:00:01.00", "0:00:02.50"}, {"0:00:03.00", "0:00:04.00"}, {"0:01:05.25", "0:01:07.00"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ass[i].Start, times[i].first);
    EXPECT_EQ(ass[i].End, times[i].second);
  }
  // Back to SRT: an .ASS name in capitals still counts as ASS.
  std::rename((dir / "out/x.ass").c_str(), (dir / "out/y.ASS").c_str());
  // Drops the lines of the first conversion, so the comparison below sees only the way back.
  host.clear();
  ASSERT_TRUE(ConvertSubtitle(app, dir / "out/y.ASS", dir / "back"));
  EXPECT_EQ(logs(), (std::vector<std::string>{"info: 字幕转换: .ass → .srt", "ok: 转换成功 → y.srt"}));
  auto srt = LoadSubtitle(app, dir / "back/y.srt");
  auto orig = LoadSubtitle(app, src);
  ASSERT_EQ(srt.size(), orig.size());
  for (size_t i = 0; i < srt.size(); ++i) {
    // Both sides were loaded from SRT, so both are parsed as SRT and compared in milliseconds.
    EXPECT_EQ(cueMs(srt[i].Start, "srt"), cueMs(orig[i].Start, "srt"));
    EXPECT_EQ(cueMs(srt[i].End, "srt"), cueMs(orig[i].End, "srt"));
  }
  EXPECT_EQ(srt[0].Text, "你好\nHello");
}

TEST_F(ConvertTest, SSAInCapitalsBecomesSRT) {
  // Differs from ASS in more than the name: events start with a Marked field where ASS has a
  // layer, and the style lists only three columns.
  std::string src = write("y.SSA",
                          "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nFormat: Name, Fontname, Fontsize\n"
                          "Style: Default,Arial,20\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, "
                          "MarginR, MarginV, Effect, Text\n"
                          "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n");
  ASSERT_TRUE(ConvertSubtitle(app, src, dir / "out"));
  EXPECT_EQ(logs().front(), "info: 字幕转换: .ssa → .srt");
  EXPECT_EQ(LoadSubtitle(app, dir / "out/y.srt").size(), 1u);
}

TEST_F(ConvertTest, RefusalsAndFailures) {
  struct Case {
    std::string path;
    std::vector<std::string> logs;
  };
  // The expected lines are only the start of each log. The last case logs a further line, which is
  // checked after the loop, so it has to stay last.
  const std::vector<Case> cases = {
      {"", {"error: 请先选择字幕文件"}},
      {write("z.sub", "{1}{2}x\n"), {"error: 不支持的字幕格式：.sub"}},
      {write("noext", kSrt), {"error: 不支持的字幕格式："}},
      {write("bad.srt", std::string("garbage") + '\0' + "\1\2 not a subtitle\n"), {"info: 字幕转换: .srt → .ass"}},
  };
  for (const auto& c : cases) {
    host.clear();
    EXPECT_FALSE(ConvertSubtitle(app, c.path, dir / "made")) << c.path;
    auto lines = logs();
    // Guards the indexing below: a log that is too short ends the test instead of being read past
    // its end.
    ASSERT_GE(lines.size(), c.logs.size());
    for (size_t i = 0; i < c.logs.size(); ++i) EXPECT_EQ(lines[i], c.logs[i]);
  }
  // The folder is made before the extension is judged.
  EXPECT_TRUE(exists(dir / "made"));
  // The log still holds the last case, as the host is cleared only at the start of each round.
  // Seven letters come before the null byte, so it is reported as byte 8, counted from 1.
  EXPECT_EQ(logs(), (std::vector<std::string>{"info: 字幕转换: .srt → .ass", "error: 转换失败: 读取字幕失败: 不是有效的 UTF-8 文本（第 8 字节），请手动选择编码"}));

  host.clear();
  // A regular file stands where a parent folder is needed, so creating the folder fails even for
  // root, which a permission bit would not ensure.
  std::string blocker = write("file", "x");
  EXPECT_FALSE(ConvertSubtitle(app, write("ok.srt", kSrt), blocker + "/out"));
  EXPECT_EQ(logs(), (std::vector<std::string>{"error: 创建输出目录失败"}));
}

// The conversion is the program's own: it needs no ffmpeg.
TEST_F(ConvertTest, ConvertsWithoutFfmpeg) {
  std::string src = write("x.srt", kSrt);
  const char* old = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old != nullptr ? old : "";
  // The scratch folder holds only the subtitle, so no program can be found by name during the
  // call.
  setenv("PATH", dir.path().c_str(), 1);
  bool ok = ConvertSubtitle(app, src, dir / "out");
  // Put back before the first check, so that later tests in this process find their programs
  // again.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadSubtitle(app, dir / "out/x.ass").size(), 3u);
}

TEST_F(ConvertTest, BatchConvertsTheFolderInPlace) {
  // a.srt collides with the existing a.ass, and b.SRT shows that the extension's case does not
  // matter. The text file and the one in the sub-folder must be passed over.
  write("a.srt", kSrt);
  write("b.SRT", kSrt);
  write("a.ass", "old");
  write("c.txt", kSrt);
  ASSERT_TRUE(makeDirs(dir / "sub"));
  write("sub/d.srt", kSrt);
  // The count is of files converted. The target word is accepted in capitals, and a.ass is not a
  // source because it already has the target format.
  EXPECT_EQ(BatchConvertSubtitles(app, dir.path(), "ASS"), 2);
  EXPECT_EQ(logs(), (std::vector<std::string>{"info: 转换: a.srt", "warn: 已有同名文件 a.ass，未覆盖，另存为 a (2).ass",
                                              "ok: → a (2).ass", "info: 转换: b.SRT", "ok: → b.ass",
                                              "ok: 批量转换完成: 2 / 2 个文件"}));
  EXPECT_EQ(read(dir / "a.ass"), "old");  // the user's a.ass stays
  EXPECT_EQ(LoadSubtitle(app, dir / "a (2).ass").size(), 3u);
  EXPECT_EQ(LoadSubtitle(app, dir / "b.ass").size(), 3u);
  EXPECT_FALSE(exists(dir / "sub/d.ass"));
  EXPECT_FALSE(exists(dir / "c.ass"));
  EXPECT_EQ(read(dir / "a.srt"), kSrt);  // sources untouched

  // Back to SRT: the old a.ass has no cue and fails, the others go on.
  std::remove((dir / "a.srt").c_str());
  // With both SRT files gone, a.ass, a (2).ass, b.ass and broken.ssa are the four candidates for
  // the way back.
  std::remove((dir / "b.SRT").c_str());
  // The length is given because the literal starts with a null byte; without it the string would
  // be empty. Three control bytes and seven letters make 10.
  write("broken.ssa", std::string("\0\1\2garbage", 10));
  host.clear();
  EXPECT_EQ(BatchConvertSubtitles(app, dir.path(), "srt"), 2);
  // The numbered copy comes before a.ass because a space sorts before a dot. Two of the four files
  // fail, each with its own reason, and neither stops the batch.
  EXPECT_EQ(logs(), (std::vector<std::string>{"info: 转换: a (2).ass", "ok: → a (2).srt", "info: 转换: a.ass",
                                              "error: 失败: 没有可转换的字幕", "info: 转换: b.ass", "ok: → b.srt",
                                              "info: 转换: broken.ssa",
                                              "error: 失败: 读取字幕失败: 不是有效的 UTF-8 文本（第 1 字节），请手动选择编码",
                                              "ok: 批量转换完成: 2 / 4 个文件"}));
}

TEST_F(ConvertTest, BatchRefusals) {
  // The refused format is repeated in the log as it was typed, capitals included. A missing folder
  // gives the same warning as one with nothing to convert.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "ass", "error: 请先选择目录"},
      {dir.path(), "vtt", "error: 目标格式不支持: vtt"},
      {dir.path(), "Vtt", "error: 目标格式不支持: Vtt"},
      {dir.path(), "srt", "warn: 未找到可转换的字幕文件"},
      {dir / "missing", "ass", "warn: 未找到可转换的字幕文件"},
  };
  for (const auto& [folder, word, log] : cases) {
    host.clear();
    EXPECT_EQ(BatchConvertSubtitles(app, folder, word), 0);
    EXPECT_EQ(logs(), std::vector<std::string>{log});
  }
  // A refusal still counts as a call that ran: through the bridge it shows up in the result, 0 for
  // the batch and false for the single conversion.
  auto out = bridgeOperations().call(app, "BatchConvertSubtitles", json::array({dir.path(), "srt"}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, 0);
  out = bridgeOperations().call(app, "ConvertSubtitle", json::array({"", dir.path()}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, false);
}

}  // namespace
}  // namespace corvane::subtest
