/*
 * Runs whole batches with the real ffmpeg on tiny clips and compares what is left afterwards: the
 * files in the input and output folders, the streams ffprobe finds, and the log, progress and
 * history events the host recorded. A test fills the input folder, sets options and calls
 * ProcessFiles, which returns once the batch has ended. Stops come either from the host, at the
 * moment a chosen log line is sent, or from a second thread while encoders run. Tests with several
 * rounds clear the host and the folders themselves, because the fixture is set up once per test.
 */
#include "batch/batch.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "app/runner.h"
#include "base/files.h"
#include "ffcmd/probe.h"
#include "tests/batch/batch_env.h"

namespace corvane {
namespace {

using testing::BatchHost;
using testing::exists;
using testing::kAss;
using testing::kGarbage;
using testing::kSrt;
using testing::listNames;
using testing::probeStreams;
using testing::putVideo;
using testing::streamsOfType;
using Names = std::vector<std::string>;

// Gives short names to files in the two folders. options is kept for the whole test, so what one
// round sets is still set in the next unless the test puts it back.
class BatchTest : public testing::BatchFixture {
 public:
  void video(const std::string& name) { putVideo(in + "/" + name); }
  void file(const std::string& name, const std::string& content) { writeWholeFile(in + "/" + name, content); }
  std::string inPath(const std::string& name) const { return in + "/" + name; }
  std::string outPath(const std::string& name) const { return out + "/" + name; }

  // Cheap software settings, so that a hard-sub test ends quickly. It overwrites Preset, so a test
  // that wants a slow encode has to set its own preset after this call.
  void hardsubFast() {
    options.Hardsub = true;
    options.Encoder = "cpu";
    options.Codec = "h264";
    options.Preset = "ultrafast";
    options.CRF = 30;
  }

  // Runs the batch on its own thread and stops it once `encoders` encoders run.
  bool runAndStopWhileEncoding(size_t encoders = 1) {
    bool result = true;
    // ProcessFiles blocks until the batch is over, hence the thread. result is written there and
    // read after the join.
    std::thread batch([&] { result = ProcessFiles(app, options); });
    // There is no time limit: the batch must be sure to have that many processes running at once,
    // and for longer than the 20 ms between two looks.
    for (;;) {
      size_t running = 0;
      for (const auto& run : app.runs()) running += run->processCount();
      if (running >= encoders) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Gives the encoders time to get into their work, so the stop comes in the middle of it and
    // not at the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopProcess(app);
    batch.join();
    return result;
  }

  // The two closing lines of a batch that went through all its pairs. The line of an aborted batch
  // is not among them, so a stopped batch must give false here.
  bool anySummary() const { return host.loggedPrefix("ok: 全部完成") || host.loggedPrefix("warn: 完成 "); }

};

TEST_F(BatchTest, SoftMuxMkvWithTwoTaggedSubtitlesAndFonts) {
  video("[Grp] Movie Name (2020).mp4");
  file("[Grp] Movie Name (2020).chs.ass", kAss);
  file("[Grp] Movie Name (2020).eng.srt", kSrt);
  // Needs the DejaVu fonts installed at this path on the machine that runs the tests.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", inPath("font.ttf"));
  options.Format = "mkv";
  options.MultiSub = true;
  options.EmbedFonts = true;
  options.FontMode = "folder";  // every font file of the folder, as it stands

  EXPECT_TRUE(ProcessFiles(app, options));

  auto logs = host.logLines();
  // The order and number of lines are fixed. The ninth holds the time taken, so only its beginning
  // is compared.
  ASSERT_EQ(logs.size(), 10u);
  // The output name is made from the video's: the group tag and the year are dropped and the space
  // becomes a dot. The style asks for Arial while the folder holds another font, which gives a
  // warning but does not hold up the pair.
  EXPECT_EQ(Names(logs.begin(), logs.begin() + 8),
            (Names{"info: 扫描文件...", "info: 共 1 对文件，开始处理...", "info: 视频: [Grp] Movie Name (2020).mp4",
                   "info: 字幕 (2 轨): [Grp] Movie Name (2020).chs.ass  |  [Grp] Movie Name (2020).eng.srt",
                   "info: 字体: 1 个（共 0.7 MB）", "warn: 缺少字体: Arial（样式 Default，共 1 行）",
                   "info: 模式: 软封  格式: MKV  嵌入1字体", "info: 输出: Movie.Name.内封中字.mkv"}));
  EXPECT_EQ(logs[8].rfind("ok: 成功，耗时 ", 0), 0u) << logs[8];
  EXPECT_EQ(logs[9], "ok: 全部完成，共 1 个文件");

  // After a success the video and both subtitles have left the input folder. The font belongs to
  // no pair and stays.
  EXPECT_EQ(listNames(in), Names{"font.ttf"});
  EXPECT_EQ(listNames(out), Names{"Movie.Name.内封中字.mkv"});
  auto streams = probeStreams(outPath("Movie.Name.内封中字.mkv"));
  auto subs = streamsOfType(streams, "subtitle");
  ASSERT_EQ(subs.size(), 2u);
  // Language and title are read from the "chs" and "eng" in the file names, and the first track
  // alone is marked as default.
  EXPECT_EQ(subs[0]["tags"]["language"], "chi");
  EXPECT_EQ(subs[0]["tags"]["title"], "简体中文");
  EXPECT_EQ(subs[0]["disposition"]["default"], 1);
  EXPECT_EQ(subs[1]["tags"]["language"], "eng");
  EXPECT_EQ(subs[1]["tags"]["title"], "English");
  EXPECT_EQ(subs[1]["disposition"]["default"], 0);
  auto attachments = streamsOfType(streams, "attachment");
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0]["tags"]["mimetype"], "font/ttf");
  EXPECT_EQ(streamsOfType(streams, "audio").size(), 1u);

  auto pct = host.percentages();
  ASSERT_GE(pct.size(), 3u);
  // One zero opens the batch and another opens the pair; a batch that ends before any pair sends
  // just the first, as EarlyFailures checks.
  EXPECT_EQ(pct[0], 0);
  EXPECT_EQ(pct[1], 0);
  EXPECT_EQ(pct.back(), 100);
  // Starts after the two zeros and leaves out the last value. Everything between may not fall and
  // stays at 99 or below, so that 100 is sent once, when the work is really done.
  for (size_t i = 2; i + 1 < pct.size(); ++i) {
    EXPECT_LE(pct[i], 99);
    EXPECT_GE(pct[i], pct[i - 1]);
  }
  EXPECT_EQ(std::count(pct.begin(), pct.end(), 100), 1);

  auto history = host.history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].File, "[Grp] Movie Name (2020).mp4");
  EXPECT_EQ(history[0].Mode, "软封/MKV");
  EXPECT_TRUE(history[0].Ok);
  EXPECT_EQ(history[0].Time.size(), 16u);
  // Whole seconds of a short run; how many depends on the machine's load.
  EXPECT_TRUE(RE2::FullMatch(history[0].Elapsed, "[0-9] 秒")) << history[0].Elapsed;
}

TEST_F(BatchTest, SoftMuxMp4UsesMovTextNotifiesAndOpensTheFolder) {
  for (const char* n : {"A", "B"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".srt", kSrt);
  }
  options.Notify = true;
  options.AutoOpenOutput = true;
  EXPECT_TRUE(ProcessFiles(app, options));
  // The pair's place travels with the line, not in its text.
  EXPECT_TRUE(host.logged("info: ── A.mp4"));
  EXPECT_TRUE(host.logged("info: ── B.mp4"));
  EXPECT_EQ(listNames(out), (Names{"A.内封中字.mp4", "B.内封中字.mp4"}));
  EXPECT_TRUE(listNames(in).empty());
  auto subs = streamsOfType(probeStreams(outPath("A.内封中字.mp4")), "subtitle");
  ASSERT_EQ(subs.size(), 1u);
  // MP4 cannot carry SRT as it is, so the track is converted on the way in.
  EXPECT_EQ(subs[0]["codec_name"], "mov_text");
  // One notification for the whole batch, with the words of its closing log line, however many
  // pairs there were.
  EXPECT_EQ(host.notifications(), Names{"全部完成，共 2 个文件"});
  // The file manager gets the folder as a URI, as every other opening of a folder.
  EXPECT_EQ(host.opened(), Names{"file://" + out});
  EXPECT_EQ(host.history().size(), 2u);
}

TEST_F(BatchTest, HardsubDrawsASubtitleWithAnAwkwardName) {
  video("Movie.mp4");
  // The comma, the brackets, the quote and the semicolon all have a meaning in an ffmpeg filter
  // description, so the path has to be escaped before it goes into one. The video has another
  // name, yet the two are paired.
  file("Movie, [Grp] Part 1's;x.ass", kAss);
  hardsubFast();
  options.MultiSub = true;  // ignored for hard-sub
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("info: 模式: 硬压  x264 H.264  CRF=30  ultrafast"));
  EXPECT_EQ(listNames(out), Names{"Movie.硬压中字.mp4"});
  auto streams = probeStreams(outPath("Movie.硬压中字.mp4"));
  EXPECT_EQ(streamsOfType(streams, "video").size(), 1u);
  // The text is now part of the picture, so a subtitle track would show it twice.
  EXPECT_TRUE(streamsOfType(streams, "subtitle").empty());
  ASSERT_EQ(host.history().size(), 1u);
  EXPECT_EQ(host.history()[0].Mode, "硬压/MP4");
}

TEST_F(BatchTest, AFailedPairKeepsItsSourcesAndReportsTheTail) {
  video("A.mp4");
  // ffmpeg finds no subtitles in this text, which makes the pair fail.
  file("A.srt", kGarbage);
  options.Notify = true;
  options.AutoOpenOutput = true;
  EXPECT_FALSE(ProcessFiles(app, options));
  EXPECT_EQ(listNames(in), (Names{"A.mp4", "A.srt"}));
  EXPECT_TRUE(listNames(out).empty());
  std::string failure;
  for (const auto& l : host.logLines()) {
    if (l.rfind("error: 失败 (", 0) == 0) failure = l;
  }
  ASSERT_FALSE(failure.empty());
  // The entry's first line holds the time taken; the encoder's own words start after the line
  // break.
  std::string tail = failure.substr(failure.find('\n') + 1);
  EXPECT_EQ(tail.rfind("...", 0), 0u);
  // Three dots and the last 400 bytes of the output: long output is cut at the front, since the
  // cause of a failure stands at its end.
  EXPECT_EQ(tail.size(), 403u);
  EXPECT_TRUE(host.logged("warn: 完成 0/1，1 个失败"));
  EXPECT_EQ(host.notifications(), Names{"完成 0/1，1 个失败"});
  // The notification is sent after a failure too, but the folder is not opened when no pair
  // succeeded.
  EXPECT_TRUE(host.opened().empty());
  ASSERT_EQ(host.history().size(), 1u);
  EXPECT_FALSE(host.history()[0].Ok);
  EXPECT_FALSE(host.history()[0].Stopped);  // a fault, not a stop
  auto pct = host.percentages();
  EXPECT_EQ(std::count(pct.begin(), pct.end(), 100), 0);
}

TEST_F(BatchTest, OutputThatIsASourceIsRefused) {
  struct Case {
    const char* name;
    std::function<void(BatchTest&)> setUp;
    Names refused;
  };
  // The question is whether two paths lead to the same file, not whether they are spelled alike:
  // one case goes through a link and another adds "/." to the folder. The last template has no
  // "{name}", so both pairs aim at B.mp4, and both are refused because it is a source of the
  // batch.
  const std::vector<Case> cases = {
      {"output folder is the input folder",
       [](BatchTest& t) {
         t.options.OutputDir = t.in;
         t.options.FilenameTmpl = "{name}";
       },
       {"A.mp4"}},
      {"the same folder reached through a link",
       [](BatchTest& t) {
         std::filesystem::create_directory_symlink(t.in, t.root / "link");
         t.options.OutputDir = t.root / "link";
         t.options.FilenameTmpl = "{name}";
       },
       {"A.mp4"}},
      {"output named like the pair's subtitle",
       [](BatchTest& t) {
         t.options.OutputDir = t.in + "/.";
         t.options.FilenameTmpl = "{name}";
         t.options.Format = "srt";
       },
       {"A.srt"}},
      {"output named like another listed video",
       [](BatchTest& t) {
         t.video("B.mp4");
         t.file("B.srt", kSrt);
         t.options.OutputDir = t.in;
         t.options.FilenameTmpl = "B";
       },
       {"B.mp4", "B.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(root / "link");
    std::filesystem::create_directories(in);
    host.clear();
    // Each case starts from fresh options, so a template or format set by the one before cannot
    // decide its result.
    options = ProcessOptions{};
    options.InputDir = in;
    options.AudioTrackIndex = -1;
    video("A.mp4");
    file("A.srt", kSrt);
    c.setUp(*this);
    auto before = listNames(in);
    EXPECT_FALSE(ProcessFiles(app, options));
    Names refused;
    for (const auto& l : host.logLines()) {
      const std::string prefix = "error: 输出文件与源文件相同，已跳过: ";
      if (l.rfind(prefix, 0) == 0) refused.push_back(l.substr(prefix.size()));
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(listNames(in), before);
    // An encoder that had opened its own input for writing would have cut it short, so the size is
    // compared and not just the name.
    EXPECT_EQ(std::filesystem::file_size(inPath("A.mp4")), std::filesystem::file_size(testing::Media::clip()));
    EXPECT_TRUE(exists(inPath("A.srt")));
    // A refused pair never reaches the encoder and leaves no history record.
    EXPECT_TRUE(host.history().empty());
  }
}

TEST_F(BatchTest, CollidingOutputsOfOneBatchAreNumbered) {
  video("A.mp4");
  file("A.srt", kSrt);
  // Without its tag this video is also called "A", so two pairs want A.mkv, a name that is already
  // taken on disk. They get (2) and (3), while B meets just the old file and gets (2).
  video("[x] A.mp4");
  file("[x] A.srt", kSrt);
  video("B.mp4");
  file("B.srt", kSrt);
  options.Format = "mkv";
  options.FilenameTmpl = "{name}";
  std::filesystem::create_directories(out);
  writeWholeFile(outPath("A.mkv"), "left by an earlier batch");
  writeWholeFile(outPath("B.mkv"), "left by an earlier batch");
  EXPECT_TRUE(ProcessFiles(app, options));
  // Files that stood in the output folder before the batch are never replaced.
  EXPECT_TRUE(host.logged("warn: 输出文件名重复，已改为: A (2).mkv"));
  EXPECT_TRUE(host.logged("warn: 输出文件名重复，已改为: A (3).mkv"));
  EXPECT_TRUE(host.logged("warn: 输出文件名重复，已改为: B (2).mkv"));
  EXPECT_EQ(listNames(out), (Names{"A (2).mkv", "A (3).mkv", "A.mkv", "B (2).mkv", "B.mkv"}));
  EXPECT_TRUE(listNames(in).empty());
  for (const char* n : {"A (2).mkv", "A (3).mkv", "B (2).mkv"}) {
    // Shows that the numbered files are finished outputs and not just names that were set aside.
    EXPECT_EQ(streamsOfType(probeStreams(outPath(n)), "subtitle").size(), 1u) << n;
  }
  for (const char* n : {"A.mkv", "B.mkv"}) {
    std::string content;
    ASSERT_TRUE(readWholeFile(outPath(n), content));
    EXPECT_EQ(content, "left by an earlier batch");
  }
}

TEST_F(BatchTest, ASharedSubtitleIsDeletedAfterItsLastPair) {
  // Show.en.srt is the own subtitle of Show.en.mp4 and at the same time the English track of
  // Show.mp4. It may be removed only when the second of these pairs is done.
  video("Show.en.mp4");
  video("Show.mp4");
  file("Show.en.srt", kSrt);
  file("Show.srt", kSrt);
  options.Format = "mkv";
  options.MultiSub = true;
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("ok: 全部完成，共 2 个文件"));
  EXPECT_TRUE(listNames(in).empty());
  // Two tracks show that the shared file was still there when the later pair ran.
  EXPECT_EQ(streamsOfType(probeStreams(outPath("Show.内封中字.mkv")), "subtitle").size(), 2u);
}

TEST_F(BatchTest, ASharedSubtitleOfAFailedPairIsKept) {
  video("Show.en.mp4");
  video("Show.mp4");
  file("Show.en.srt", kSrt);
  // Makes the pair of Show.mp4 fail after the other one has succeeded. Show.en.srt was used with
  // success once, but the failed pair needs it for another try.
  file("Show.srt", kGarbage);
  options.Format = "mkv";
  options.MultiSub = true;
  // One finished pair is enough for true; in these tests false comes back when none was finished.
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("warn: 完成 1/2，1 个失败"));
  EXPECT_EQ(listNames(in), (Names{"Show.en.srt", "Show.mp4", "Show.srt"}));
  EXPECT_EQ(listNames(out), Names{"Show.en.内封中字.mkv"});
}

TEST_F(BatchTest, AnEncoderThatWritesNothingIsAFailure) {
  // The first program ends with success and writes nothing. The second creates an empty file at
  // its last argument, except when asked for -version, which is the batch's check that ffmpeg
  // works at all.
  const std::pair<const char*, const char*> fakes[] = {
      {"exit 0", "nothing written"},
      {"for last in \"$@\"; do :; done; [ \"$1\" = -version ] || : > \"$last\"; exit 0", "empty file"},
  };
  for (const auto& [body, name] : fakes) {
    SCOPED_TRACE(name);
    host.clear();
    video("A.mp4");
    file("A.srt", kSrt);
    testing::TempDir bin;
    testing::writeScript(bin / "ffmpeg", body);
    bool ok;
    {
      // The search path is put back at the end of this block, before the checks. ffprobe is still
      // found meanwhile, because the old path follows the added folder.
      testing::PathOverride path(bin.path());
      ok = ProcessFiles(app, options);
    }
    EXPECT_FALSE(ok);
    bool reported = false;
    for (const auto& l : host.logLines()) {
      // Exit status 0 does not count as success by itself: the output is read back, and the reason
      // for refusing it stands on the line after the time taken.
      if (l.rfind("error: 失败 (", 0) == 0 && l.find("\n输出校验失败: ") != std::string::npos) {
        reported = true;
      }
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(listNames(in), (Names{"A.mp4", "A.srt"}));
    // The empty file of the second program has been removed again.
    EXPECT_TRUE(listNames(out).empty());
    ASSERT_EQ(host.history().size(), 1u);
    EXPECT_FALSE(host.history()[0].Ok);
  }
}

TEST_F(BatchTest, AFailureBeforeTheEncoderTouchedTheOutputKeepsAnOlderOne) {
  video("A.mp4");
  file("A.srt", kGarbage);
  std::filesystem::create_directories(out);
  // Stands under the name this pair would normally get. Cleaning up after the failure must not
  // take it away.
  writeWholeFile(outPath("A.内封中字.mp4"), "finished by an earlier batch");
  EXPECT_FALSE(ProcessFiles(app, options));
  std::string content;
  ASSERT_TRUE(readWholeFile(outPath("A.内封中字.mp4"), content));
  EXPECT_EQ(content, "finished by an earlier batch");
}

TEST_F(BatchTest, AStopDuringARunEndsTheBatchWithoutSummary) {
  for (const char* n : {"A", "B"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".ass", kAss);
  }
  hardsubFast();
  options.Preset = "placebo";  // with a 4K picture, slow enough to be stopped midway
  options.ScaleHeight = 2160;
  options.Notify = true;
  EXPECT_FALSE(runAndStopWhileEncoding());
  EXPECT_TRUE(host.logged("warn: 已停止"));
  // Stopped by the user: no failure with the encoder's last lines.
  EXPECT_TRUE(host.loggedPrefix("warn: 已停止 ("));
  EXPECT_FALSE(host.loggedPrefix("error: 失败 ("));
  // The total counts the pairs that were planned, so the second one is in it although it never
  // started; it has no history record.
  EXPECT_TRUE(host.logged("warn: 已中止（完成 0/2）"));
  EXPECT_FALSE(anySummary());
  // Notify is on, but whoever stopped the batch needs no message that it ended.
  EXPECT_TRUE(host.notifications().empty());
  EXPECT_EQ(listNames(in), (Names{"A.ass", "A.mp4", "B.ass", "B.mp4"}));
  EXPECT_TRUE(listNames(out).empty());  // the cut output is removed
  ASSERT_EQ(host.history().size(), 1u);
  EXPECT_FALSE(host.history()[0].Ok);
  EXPECT_TRUE(host.history()[0].Stopped);
  auto pct = host.percentages();
  EXPECT_EQ(std::count(pct.begin(), pct.end(), 100), 0);
}

// Two pairs at once: a stop ends both, keeps every source and leaves no output.
TEST_F(BatchTest, AStopWithTwoPairsRunningEndsBoth) {
  for (const char* n : {"A", "B", "C"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".ass", kAss);
  }
  hardsubFast();
  options.Preset = "placebo";
  options.ScaleHeight = 2160;
  options.Jobs = 2;
  // The stop waits for two running processes, so it meets both pairs in the middle of their work.
  EXPECT_FALSE(runAndStopWhileEncoding(2));
  EXPECT_FALSE(host.loggedPrefix("error: 失败 ("));
  EXPECT_TRUE(host.logged("warn: 已中止（完成 0/3）"));
  EXPECT_FALSE(anySummary());
  EXPECT_EQ(listNames(in), (Names{"A.ass", "A.mp4", "B.ass", "B.mp4", "C.ass", "C.mp4"}));
  EXPECT_TRUE(listNames(out).empty());
  // The third pair never started, so it is in the total of the abort line but not in the history.
  ASSERT_EQ(host.history().size(), 2u);
  for (const auto& h : host.history()) EXPECT_TRUE(h.Stopped);
}

// "Finish the running pairs": both running pairs complete, no third starts.
TEST_F(BatchTest, StopAfterCurrentWithTwoPairsRunningFinishesBoth) {
  for (const char* n : {"A", "B", "C"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".srt", kSrt);
  }
  hardsubFast();
  options.Jobs = 2;
  options.SourceAction = "delete";
  int outputs = 0;
  // Compared with the start of the message alone, without the level that logLines() puts in front.
  host.stopAt = "输出: ";
  // The host clears stopAt before it calls this, so the text has to be set again for the second
  // pair's line.
  host.onStop = [&] {
    // The second pair's own "输出: " line comes with both pairs started.
    if (++outputs < 2) {
      host.stopAt = "输出: ";
      return;
    }
    StopAfterCurrent(app);
  };
  // A stop after the current pairs is no failure: what was running counts as done, and the result
  // is true.
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("warn: 已中止（完成 2/3）"));
  EXPECT_EQ(listNames(out), (Names{"A.硬压中字.mp4", "B.硬压中字.mp4"}));
  EXPECT_EQ(listNames(in), (Names{"C.mp4", "C.srt"}));
}

// Lines of pairs that run at once name their pair.
TEST_F(BatchTest, LinesOfAPairNameItWhenSeveralRun) {
  for (const char* n : {"A", "B"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".srt", kSrt);
  }
  options.Jobs = 2;
  EXPECT_TRUE(ProcessFiles(app, options));
  // Two pairs may log in any order between each other, so the lines are sorted by pair number
  // first. Within one pair the order is fixed.
  std::map<int, std::vector<std::string>> byPair;
  for (const auto& e : host.events()) {
    if (e.name == "log" && e.payload.contains("pair")) {
      byPair[e.payload["pair"].get<int>()].push_back(e.payload["msg"].get<std::string>());
    }
  }
  ASSERT_EQ(byPair.size(), 2u);
  // Pairs are numbered from 1, and the line with the video is the second one of its pair.
  EXPECT_EQ(byPair[1][1], "视频: A.mp4");
  EXPECT_EQ(byPair[2][1], "视频: B.mp4");
  for (auto& [pair, lines] : byPair) EXPECT_EQ(lines.back().rfind("成功，耗时", 0), 0u) << pair;
  EXPECT_TRUE(host.logged("info: 同时处理 2 对"));
}

TEST_F(BatchTest, AStopBeforeTheEncoderStartsStillEndsThePair) {
  // One stop early in the pair and one at the last line before the encoder, so that both ends of
  // the preparation are covered.
  for (const char* step : {"视频: ", "输出: "}) {
    SCOPED_TRACE(step);
    host.clear();
    for (const char* n : {"A", "B"}) {
      video(std::string(n) + ".mp4");
      file(std::string(n) + ".srt", kSrt);
    }
    host.stopAt = step;
    // Called from inside the log call, on the thread that logs, so the stop is in force before the
    // pair takes its next step.
    host.onStop = [this] { StopProcess(app); };
    EXPECT_FALSE(ProcessFiles(app, options));
    // The encoder never starts; the pair is recorded as stopped, not failed.
    EXPECT_TRUE(host.loggedPrefix("warn: 已停止 ("));
    EXPECT_FALSE(host.loggedPrefix("error: "));
    ASSERT_EQ(host.history().size(), 1u);
    EXPECT_FALSE(host.history()[0].Ok);
    EXPECT_TRUE(host.history()[0].Stopped);
    EXPECT_TRUE(host.logged("warn: 已中止（完成 0/2）"));
    EXPECT_FALSE(anySummary());
    // Nothing was used up in the first round; the second writes the same files again over these.
    EXPECT_EQ(listNames(in), (Names{"A.mp4", "A.srt", "B.mp4", "B.srt"}));
    EXPECT_TRUE(listNames(out).empty());
  }
}

TEST_F(BatchTest, AStopDuringTheLastPairLogsNoAbortLine) {
  video("A.mp4");
  file("A.srt", kSrt);
  host.stopAt = "输出: ";
  host.onStop = [this] { StopProcess(app); };
  EXPECT_FALSE(ProcessFiles(app, options));
  // The abort line tells of pairs that were left out. With a single pair there are none, and its
  // own "stopped" line says enough.
  EXPECT_FALSE(host.loggedPrefix("warn: 已中止"));
  EXPECT_FALSE(anySummary());
  EXPECT_EQ(host.history().size(), 1u);
}

// The user's own arguments may drop streams; the read-back expects what they ask.
TEST_F(BatchTest, ExtraArgumentsThatDropStreamsStillVerify) {
  for (const char* extra : {"-an", "-map 0:v -map 1:s"}) {
    SCOPED_TRACE(extra);
    host.clear();
    // Otherwise the output of the first round would still be there and the second would get a
    // numbered name.
    std::filesystem::remove_all(out);
    video("A.mp4");
    file("A.srt", kSrt);
    options.ExtraArgs = extra;
    options.SourceAction = "keep";
    EXPECT_TRUE(ProcessFiles(app, options));
    EXPECT_TRUE(host.logged("ok: 全部完成，共 1 个文件"));
    EXPECT_EQ(listNames(out), Names{"A.内封中字.mp4"});
  }
}

TEST_F(BatchTest, BatchProgressCountsPairs) {
  for (const char* n : {"A", "B", "C"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".srt", kSrt);
  }
  // A video without a subtitle makes no pair, so the total stays at 3.
  file("Lone.mp4", "no subtitle: never planned");
  EXPECT_TRUE(ProcessFiles(app, options));
  std::vector<json> seen;
  std::set<std::string> started;
  for (const auto& e : host.events()) {
    if (e.name != "batchProgress") continue;
    seen.push_back(e.payload);
    for (const auto& r : e.payload["running"]) started.insert(r["file"].get<std::string>());
  }
  ASSERT_FALSE(seen.empty());
  // The count of finished pairs may stand still between two events but must not go back.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i]["done"], seen[i - 1]["done"]);
  // The first event comes when pair 1 is already running, the last when nothing runs any more and
  // "current" is empty.
  EXPECT_EQ(seen.front(), json::parse(R"({"done":0,"total":3,"current":"A.mp4","running":[{"pair":1,"file":"A.mp4"}]})"));
  EXPECT_EQ(seen.back(), json::parse(R"({"done":3,"total":3,"current":"","running":[]})"));
  EXPECT_EQ(started, (std::set<std::string>{"A.mp4", "B.mp4", "C.mp4"}));
  // Each pair's progress names its pair.
  for (const auto& e : host.events()) {
    if (e.name == "progress" && e.payload.contains("pair")) {
      // Pair 1 is index 0 of the letters and so A.mp4, which ties the number to the order of the
      // file names.
      EXPECT_EQ(e.payload["file"], std::string(1, "ABC"[e.payload["pair"].get<int>() - 1]) + ".mp4");
    }
  }
}

TEST_F(BatchTest, StopAfterCurrentFinishesThePairThenStops) {
  for (const char* n : {"A", "B", "C"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".srt", kSrt);
  }
  options.SourceAction = "delete";
  host.stopAt = "输出: ";
  host.onStop = [this] {
    // Asked for through the bridge, as a user interface would, while the first pair is about to be
    // encoded. The answer true says that there was a batch to take the request.
    EXPECT_EQ(bridgeOperations().call(app, "StopAfterCurrent", json::array()).result, json(true));
  };
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.loggedPrefix("ok: 成功，耗时"));
  EXPECT_TRUE(host.logged("warn: 已中止（完成 1/3）"));
  EXPECT_FALSE(anySummary());
  // The first pair is whole and its sources gone; the others were never started.
  EXPECT_EQ(listNames(out), Names{"A.内封中字.mp4"});
  EXPECT_EQ(listNames(in), (Names{"B.mp4", "B.srt", "C.mp4", "C.srt"}));
  auto events = host.events();
  // Searched from the end, because events of other kinds can follow the last batch progress.
  auto last = std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.name == "batchProgress"; });
  ASSERT_NE(last, events.rend());
  EXPECT_EQ(last->payload, json::parse(R"({"done":1,"total":3,"current":"","running":[]})"));

  // The request ends with its batch: the next one runs to the end.
  host.clear();
  // The host cleared stopAt when it fired, so nothing stops this second run. B and C are the
  // sources still there, which makes the two files of the next line.
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("ok: 全部完成，共 2 个文件"));
}

// The alignment's saved copy beside its original is one track, in either mode: the
// preview shows it standing in, the log says so, and the original goes with the pair.
TEST_F(BatchTest, ASyncedCopyStandsInForItsOriginal) {
  // Has its own text, so the track in the finished file shows which of the two subtitles was
  // taken.
  const std::string synced = "1\n00:00:00,000 --> 00:00:01,000\nSynced\n\n";
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "several subtitles per video" : "one subtitle per video");
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(in);
    host.clear();
    video("A.mp4");
    file("A.chs.srt", kSrt);
    file("A.chs.synced.srt", synced);
    file("A.eng.srt", kSrt);
    options.MultiSub = multi;
    options.Format = "mkv";

    // The preview comes first, because the batch takes the files out of the input folder.
    const json plan = PreviewBatch(options);
    ASSERT_EQ(plan["pairs"].size(), 1u);
    // With several subtitles per video the copy and the English file are both tracks. With one,
    // the copy wins and the English file is listed as unused. The original is in neither list but
    // among the replaced ones.
    const Names tracks = multi ? Names{inPath("A.chs.synced.srt"), inPath("A.eng.srt")} : Names{inPath("A.chs.synced.srt")};
    EXPECT_EQ(plan["pairs"][0]["subtitles"], json(tracks));
    EXPECT_EQ(plan["pairs"][0]["replacedSubtitles"][0], inPath("A.chs.srt"));
    EXPECT_EQ(plan["unusedSubtitles"], multi ? json::array() : json::array({inPath("A.eng.srt")}));

    EXPECT_TRUE(ProcessFiles(app, options));
    EXPECT_TRUE(host.logged("info: 使用对齐后的字幕 A.chs.synced.srt，代替 A.chs.srt"));
    const auto subs = streamsOfType(probeStreams(outPath("A.内封中字.mkv")), "subtitle");
    ASSERT_EQ(subs.size(), tracks.size());
    // The title still comes from "chs"; the "synced" after it does not hide the language.
    EXPECT_EQ(subs[0]["tags"]["title"], "简体中文");
    // Writes the first subtitle track of the result to standard output as SRT, to read its text
    // back.
    auto text = platform::run({"ffmpeg", {"-v", "error", "-i", outPath("A.内封中字.mkv"), "-map", "0:s:0", "-f", "srt", "-"}, {}},
                              platform::Capture::Stdout);
    EXPECT_NE(text.output.find("Synced"), std::string::npos) << text.output;
    // The original goes to the trash with its copy; a subtitle no pair took stays.
    EXPECT_EQ(listNames(in), multi ? Names{} : Names{"A.eng.srt"});
  }
}

// Pairs whose subtitles keep their own timing are counted in the summary, and each
// refusal says why.
TEST_F(BatchTest, RefusedAlignmentsAreCounted) {
  video("A.mp4");
  video("B.mp4");
  // Fails when its video is read, so it counts as a failure and not as a refused alignment.
  file("C.mp4", "not a video");
  file("A.srt", kSrt);
  file("B.chs.srt", kSrt);
  file("B.eng.srt", kSrt);
  file("C.srt", kSrt);
  options.SubtitleSync = "auto";
  options.MultiSub = true;
  options.Notify = true;
  EXPECT_TRUE(ProcessFiles(app, options));
  // Two of the three pairs had a subtitle too short to align; the third failed.
  const std::string summary = "完成 2/3，1 个失败，2 对未能可靠对齐，保持原时间";
  // B has two subtitles and both are refused, but the pair counts once: A and B make the 2 in the
  // summary.
  EXPECT_TRUE(host.logged("warn: " + summary));
  EXPECT_EQ(host.notifications(), Names{summary});
  EXPECT_TRUE(host.logged("info: 原因: 字幕只有 2 条，至少需要 10 条才能可靠对齐"));

  std::filesystem::remove_all(out);
  std::filesystem::remove_all(in);
  std::filesystem::create_directories(in);
  host.clear();
  video("A.mp4");
  file("A.srt", kSrt);
  EXPECT_TRUE(ProcessFiles(app, options));
  // Every pair succeeded, yet the line is a warning, because a subtitle kept a timing that may be
  // wrong.
  EXPECT_EQ(host.logLines().back(), "warn: 全部完成，共 1 个文件，1 对未能可靠对齐，保持原时间");
}

TEST_F(BatchTest, SkippedVideosAreCountedApartFromFailures) {
  // "HC" in the name marks a video whose subtitles are already in the picture, so it is left alone
  // although its subtitle matches.
  video("Movie.HC.mp4");
  file("Movie.HC.srt", kSrt);
  file("Zed.mp4", "not a video");
  file("Zed.srt", kSrt);
  EXPECT_FALSE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("warn: 跳过（文件名含硬压关键词）"));
  EXPECT_TRUE(host.loggedPrefix("error: 无法读取视频信息: "));
  // The skipped video is not in the total: one pair was tried and failed, which gives 0/1.
  EXPECT_TRUE(host.logged("warn: 完成 0/1，1 个失败，1 个跳过"));
  // The unreadable video fails before its encoder would start, so neither of the two leaves a
  // record.
  EXPECT_TRUE(host.history().empty());
  EXPECT_EQ(listNames(in).size(), 4u);
}

TEST_F(BatchTest, EarlyFailures) {
  struct Case {
    const char* name;
    std::function<void(BatchTest&)> setUp;
    Names logs;
  };
  // The last case shows that with MultiSub the names have to match: C.srt goes to neither video,
  // and each of them is named in a warning before the batch gives up.
  const std::vector<Case> cases = {
      {"no video", [](BatchTest& t) { t.file("a.srt", kSrt); }, {"info: 扫描文件...", "error: 未找到视频文件"}},
      {"missing input folder",
       [](BatchTest& t) { t.options.InputDir = t.root / "missing"; },
       {"info: 扫描文件...", "error: 未找到视频文件"}},
      {"no subtitle", [](BatchTest& t) { t.video("a.mp4"); }, {"info: 扫描文件...", "error: 未找到字幕文件"}},
      {"multi-subtitle batch without matches",
       [](BatchTest& t) {
         t.video("A.mp4");
         t.video("B.mp4");
         t.file("C.srt", kSrt);
         t.options.MultiSub = true;
       },
       {"info: 扫描文件...", "warn: 未找到匹配字幕，跳过: A.mp4", "warn: 未找到匹配字幕，跳过: B.mp4",
        "error: 无法配对视频和字幕"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(in);
    std::filesystem::create_directories(in);
    host.clear();
    c.setUp(*this);
    EXPECT_FALSE(ProcessFiles(app, options));
    EXPECT_EQ(host.logLines(), c.logs);
    EXPECT_EQ(host.percentages(), std::vector<int64_t>{0});
    // Puts back the two options the cases change; the folder itself is emptied at the start of
    // each round.
    options.InputDir = in;
    options.MultiSub = false;
  }
}

TEST_F(BatchTest, OutputFolderThatCannotBeCreated) {
  video("A.mp4");
  file("A.srt", kSrt);
  // A plain file where a parent of the output folder should be, so creating the folder fails
  // whatever the user's rights are.
  writeWholeFile(root / "plain", "x");
  options.OutputDir = root / "plain/sub";
  EXPECT_FALSE(ProcessFiles(app, options));
  auto logs = host.logLines();
  // The batch ends at the folder, before any line about pairs.
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1].rfind("error: 创建输出目录失败: ", 0), 0u) << logs[1];
}

TEST_F(BatchTest, FFmpegMissing) {
  video("A.mp4");
  file("A.srt", kSrt);
  testing::TempDir empty;
  const char* old = getenv("PATH");
  std::string saved = old != nullptr ? old : "";
  setenv("PATH", empty.path().c_str(), 1);
  bool ok = ProcessFiles(app, options);
  // Put back before the first check, so that a failing check cannot leave later tests without
  // programs.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(host.logLines(), (Names{"info: 扫描文件...", "error: FFmpeg 不可用，请先安装并添加到 PATH"}));
}

// The batch asks ffmpeg to run once per binary: a check of the same file is kept
// (across processes, in the user's cache folder), a changed file is checked again, and
// a failure is never kept.
TEST_F(BatchTest, TheFFmpegCheckIsRememberedPerBinary) {
  testing::TempDir bin;
  const std::string saved = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // A program that never works, under the name the batch looks for.
  std::filesystem::copy_file("/bin/false", bin / "ffmpeg");
  // The search path now holds this folder alone, so no real ffmpeg can be found behind the broken
  // one.
  setenv("PATH", bin.path().c_str(), 1);
  const std::string record = ffmpegCheckRecordPath();
  EXPECT_FALSE(CheckFFmpegRemembered());
  std::string kept;
  // Either there is no record, or it belongs to another binary, perhaps from an earlier run of the
  // tests. Both mean that this failure was not written down.
  EXPECT_TRUE(!readWholeFile(record, kept) || kept != ffmpegStamp());
  // As an earlier process that saw this very file run would have left it.
  ASSERT_TRUE(makeDirs(dirName(record)));
  ASSERT_TRUE(writeWholeFile(record, ffmpegStamp()));
  // The program still cannot work, so true can only come from the record: the remembered check did
  // not run it. The plain check on the next line does run it and fails.
  EXPECT_TRUE(CheckFFmpegRemembered());
  EXPECT_FALSE(CheckFFmpeg());
  // Another file at the same path is checked again.
  std::filesystem::remove(bin / "ffmpeg");
  // The same bytes at the same path, so the stamp has to hold more than path, size and content to
  // tell the new file from the old one.
  std::filesystem::copy_file("/bin/false", bin / "ffmpeg");
  EXPECT_FALSE(CheckFFmpegRemembered());
  std::filesystem::remove(bin / "ffmpeg");
  // No program gives an empty stamp, which must not count as a match with any record.
  EXPECT_EQ(ffmpegStamp(), "");
  EXPECT_FALSE(CheckFFmpegRemembered());
  setenv("PATH", saved.c_str(), 1);
  // The real one runs, and is kept.
  EXPECT_TRUE(CheckFFmpegRemembered());
  ASSERT_TRUE(readWholeFile(record, kept));
  EXPECT_EQ(kept, ffmpegStamp());
}

// MP4 players name a subtitle track by its handler; ffmpeg keeps the title in the
// track's user data ("name"). The plan warns of what MP4 loses before the start.
TEST_F(BatchTest, Mp4TracksKeepTheirTitlesAndThePlanWarns) {
  video("A.mp4");
  file("A.chs.srt", kSrt);
  file("A.cht.ass", kAss);
  options.MultiSub = true;
  options.EmbedFonts = true;
  const json plan = PreviewBatch(options);
  ASSERT_EQ(plan["pairs"].size(), 1u);
  // One warning for each loss: the players' poor support for several tracks, the styling of the
  // ASS file, and the fonts that cannot be attached.
  EXPECT_EQ(plan["pairs"][0]["warnings"],
            json({"提示：MP4 不原生支持多字幕轨，建议改用 MKV 格式",
                  "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV",
                  "提示：MP4 不能附带字体，已跳过嵌入，字幕将以播放设备上的字体显示"}));
  EXPECT_TRUE(ProcessFiles(app, options));
  const std::string output = outPath("A.内封中字.mp4");
  const auto subs = streamsOfType(probeStreams(output), "subtitle");
  ASSERT_EQ(subs.size(), 2u);
  // ffprobe shows the handler name; the title in the user data is looked for in the raw bytes
  // below.
  EXPECT_EQ(subs[0]["tags"]["handler_name"], "简体中文");
  EXPECT_EQ(subs[1]["tags"]["handler_name"], "繁體中文");
  std::string bytes;
  ASSERT_TRUE(readWholeFile(output, bytes));
  // Four characters of three bytes make 12, so the box is 8 + 12 = 20 bytes long: four for the
  // size, four for the type, then the title without an end mark. Just the lowest size byte is
  // filled in here, which is enough for titles this short.
  for (const std::string title : {"简体中文", "繁體中文"}) {
    // A "name" box: its size, the type, the title.
    const std::string box = std::string("\0\0\0", 3) + static_cast<char>(8 + title.size()) + "name" + title;
    EXPECT_NE(bytes.find(box), std::string::npos) << title;
  }
}

// A font found by name that lacks characters its lines draw: the plan and the log say
// which (the log once per pair), the batch still muxes with the same attachment.
TEST_F(BatchTest, CharactersAFontLacksAreWarnedOfOncePerPair) {
  std::string ass = kAss;
  // 13 is the length of "Default,Arial", so the style's font name is swapped and the rest of its
  // line stays as it was.
  ass.replace(ass.find("Default,Arial"), 13, "Default,DejaVu Sans");
  ass += "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,字幕 Hello\n";
  // The same two characters again, in bold. They must not be counted a second time, and the tag in
  // braces is not drawn and so needs no characters of the font.
  ass += "Dialogue: 0,0:00:01.50,0:00:02.00,Default,,0,0,0,,{\\b1}字幕\n";
  for (const char* n : {"A", "B"}) {
    video(std::string(n) + ".mp4");
    file(std::string(n) + ".ass", ass);
  }
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", inPath("font.ttf"));
  options.Format = "mkv";
  options.EmbedFonts = true;
  options.FontMode = "folder";
  const json plan = PreviewBatch(options);
  ASSERT_EQ(plan["pairs"].size(), 2u);
  EXPECT_EQ(plan["pairs"][0]["warnings"], json({"字体 DejaVu Sans 缺少 2 个字：字幕"}));
  EXPECT_TRUE(ProcessFiles(app, options));
  int warned = 0;
  for (const auto& line : host.logLines()) warned += line == "warn: 字体 DejaVu Sans 缺少 2 个字：字幕" ? 1 : 0;
  // One warning for each of the two pairs, although two lines of each file lack the characters.
  EXPECT_EQ(warned, 2);
  for (const char* n : {"A", "B"}) {
    const auto attachments = streamsOfType(probeStreams(outPath(std::string(n) + ".内封中字.mkv")), "attachment");
    ASSERT_EQ(attachments.size(), 1u) << n;
    EXPECT_EQ(attachments[0]["tags"]["filename"], "font.ttf") << n;
  }
}

TEST_F(BatchTest, ThroughTheBridge) {
  video("A.mp4");
  file("A.srt", kSrt);
  // The record uses the bridge's own key spelling, which differs from the field names of
  // ProcessOptions.
  json record = {{"inputDir", in}, {"outputDir", out}, {"format", "mkv"}, {"audioTrackIndex", -1}};
  auto outcome = bridgeOperations().call(app, "ProcessFiles", json::array({record}));
  // ran tells whether the call was made at all, and result holds what it returned; a batch that
  // failed would still have run.
  ASSERT_TRUE(outcome.ran) << outcome.error;
  EXPECT_EQ(outcome.result, json(true));
  EXPECT_EQ(listNames(out), Names{"A.内封中字.mkv"});
  // A text where a number belongs is refused while the arguments are read, so no batch starts.
  EXPECT_FALSE(bridgeOperations().call(app, "ProcessFiles", json::array({json{{"crf", "high"}}})).ran);
  auto stop = bridgeOperations().call(app, "StopProcess", json::array());
  ASSERT_TRUE(stop.ran);
  EXPECT_TRUE(stop.result.is_null());
  // Nothing ran to stop: the next batch is not stopped by it.
  EXPECT_TRUE(app.runs().empty());
  std::filesystem::remove_all(out);
  video("B.mp4");
  file("B.srt", kSrt);
  EXPECT_EQ(bridgeOperations().call(app, "ProcessFiles", json::array({record})).result, json(true));
}

}  // namespace
}  // namespace corvane
