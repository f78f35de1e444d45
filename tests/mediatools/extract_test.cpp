/*
 * Runs ExtractAudio and ExtractSubtitles on folders that hold generated media, and compares their
 * log lines and the files they write. The fixture builds the input folder, and ffprobe or a plain
 * read confirms the content of the output. Failures are provoked by the choice of media, by a file
 * that blocks the output folder, or by a PATH that hides or replaces ffmpeg and ffprobe.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/listing.h"
#include "media_env.h"
#include "mediatools/mediatools.h"

namespace corvane {
namespace {

using namespace mediatest;

// GoogleTest builds a new fixture for each test, so dir and logged start empty. Log lines add up
// within one LoggedApp, which is why tests with several runs create further ones.
class ExtractTest : public ::testing::Test {
 protected:
  // An input folder with Movie.mkv (the given media) and a later Zed.mkv that must be ignored.
  std::string inputWith(const std::string& source) {
    std::filesystem::create_directories(dir / "in");
    mediatest::copyFile(source, dir / "in/Movie.mkv");
    // Zed.mkv has neither audio nor subtitles, so a tool that picked it would fail or log the
    // wrong name.
    mediatest::copyFile(media().silent, dir / "in/Zed.mkv");
    return dir / "in";
  }
  // Codec of the first stream, or "" when the probe fails or finds no stream, so the caller's
  // comparison fails with a readable value.
  std::string codecOf(const std::string& path) {
    json report = mediatest::probe(path);
    if (!report.is_object() || report["streams"].empty()) return "";
    return report["streams"][0].value("codec_name", "");
  }

  TempDir dir;
  LoggedApp logged;
};

TEST_F(ExtractTest, AudioFormats) {
  struct Case {
    std::string word, file, shown, codec;
  };
  // The last two fields are the format as logged and the codec as probed. FLAC keeps its capitals
  // in the log but gets a lower-case extension; ogg falls back to aac in the log, the extension
  // and the codec.
  const Case cases[] = {
      {"aac", "Movie.aac", "aac", "aac"},     {"flac", "Movie.flac", "flac", "flac"},
      {"FLAC", "Movie.flac", "FLAC", "flac"}, {"mp3", "Movie.mp3", "mp3", "mp3"},
      {"ogg", "Movie.aac", "aac", "aac"},
  };
  std::string in = inputWith(media().tracks);
  for (const auto& c : cases) {
    LoggedApp app;
    // Neither folder level exists yet, so the tool must create both.
    std::string out = dir / ("out-" + c.word + "/nested");
    ASSERT_TRUE(ExtractAudio(app.app, in, out, c.word)) << c.word;
    EXPECT_EQ(app.logs.lines(), (Lines{{"info", "提取音频: Movie.mkv → " + c.shown}, {"ok", "提取成功 → " + c.file}}));
    EXPECT_EQ(codecOf(out + "/" + c.file), c.codec) << c.word;
    // Only the first audio stream is taken.
    EXPECT_EQ(mediatest::probe(out + "/" + c.file)["streams"].size(), 1u);
  }
}

TEST_F(ExtractTest, AudioFailureShowsTheLast300Bytes) {
  std::string in = inputWith(media().silent);  // no audio stream to map
  EXPECT_FALSE(ExtractAudio(logged.app, in, dir / "out", "mp3"));
  auto errors = logged.logs.messages("error");
  ASSERT_EQ(errors.size(), 1u);
  const std::string prefix = "提取失败: ";
  ASSERT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
  // The prefix is 14 bytes in UTF-8, so the message is 314 bytes long.
  EXPECT_EQ(errors[0].size(), prefix.size() + 300) << "ffmpeg's output is longer than the tail";
}

TEST_F(ExtractTest, AudioWithoutFfmpeg) {
  std::string in = inputWith(media().tracks);
  TempDir emptyBin;
  mediatest::ScopedPath path(emptyBin.path());
  EXPECT_FALSE(ExtractAudio(logged.app, in, dir / "out", "aac"));
  auto lines = logged.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"info", "提取音频: Movie.mkv → aac"}));
  // The reason says the program could not be started.
  EXPECT_EQ(lines[1].first, "error");
  EXPECT_EQ(lines[1].second.rfind("提取失败: 无法启动 ffmpeg: ", 0), 0u) << lines[1].second;
}

TEST_F(ExtractTest, CommonChecksOfBothTools) {
  TempDir empty;
  std::string blocked = dir / "file";
  mediatest::writeFile(blocked, "x");
  std::string in = inputWith(media().tracks);
  struct Case {
    std::string input, output, message;
  };
  // An empty input folder and a missing one give the same message. The output is blocked in two
  // ways: a folder below a regular file, and a regular file at the folder's own path.
  const Case cases[] = {
      {empty.path(), dir / "out", "未找到视频文件"},
      {dir / "missing", dir / "out", "未找到视频文件"},
      {in, blocked + "/out", "创建输出目录失败"},
      {in, blocked, "创建输出目录失败"},
  };
  for (const auto& c : cases) {
    LoggedApp a;
    EXPECT_FALSE(ExtractAudio(a.app, c.input, c.output, "aac"));
    // The error is the sole line: the "info" line must not appear before these checks have passed.
    EXPECT_EQ(a.logs.lines(), (Lines{{"error", c.message}}));
    LoggedApp s;
    EXPECT_FALSE(ExtractSubtitles(s.app, c.input, c.output));
    EXPECT_EQ(s.logs.lines(), (Lines{{"error", c.message}}));
  }
}

TEST_F(ExtractTest, SubtitlesByCodec) {
  std::string in = inputWith(media().tracks);
  std::string out = dir / "out";
  ASSERT_TRUE(ExtractSubtitles(logged.app, in, out));
  // Tracks are numbered from 0 among the subtitle streams alone, and the codec picks the
  // extension: ass gives .ass, subrip gives .srt.
  EXPECT_EQ(logged.logs.lines(), (Lines{{"info", "提取字幕: Movie.mkv"},
                                        {"ok", "字幕轨 0 → Movie.track0.ass"},
                                        {"ok", "字幕轨 1 → Movie.track1.srt"},
                                        {"ok", "共提取 2 条字幕轨"}}));
  EXPECT_NE(mediatest::readFile(out + "/Movie.track0.ass").find("Hi there"), std::string::npos);
  EXPECT_NE(mediatest::readFile(out + "/Movie.track1.srt").find("World"), std::string::npos);
}

// ass, dvd_subtitle, subrip: the bitmap stream gets a .sub name, which ffmpeg
// cannot write by stream copy; the stream after it is still run as 0:s:2.
TEST_F(ExtractTest, SubtitleFailureInTheMiddle) {
  std::string in = inputWith(media().bitmap);
  std::string out = dir / "out";
  std::filesystem::create_directories(out);
  mediatest::writeFile(out + "/Movie.track0.ass", "stale");  // kept: the new one goes beside it
  // One failed track does not fail the run, as the other two are written.
  ASSERT_TRUE(ExtractSubtitles(logged.app, in, out));
  auto lines = logged.logs.lines();
  // The six lines are the start, the name warning, track 0, the failure of track 1, track 2 and
  // the total. The size is asserted because the checks below index them.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{
                          "warn", "已有同名文件 Movie.track0.ass，未覆盖，另存为 Movie.track0 (2).ass"}));
  EXPECT_EQ(lines[2], (std::pair<std::string, std::string>{"ok", "字幕轨 0 → Movie.track0 (2).ass"}));
  EXPECT_EQ(mediatest::readFile(out + "/Movie.track0.ass"), "stale");
  EXPECT_EQ(lines[3].first, "warn");
  const std::string prefix = "字幕轨 1 提取失败: ";
  ASSERT_EQ(lines[3].second.rfind(prefix, 0), 0u) << lines[3].second;
  // The tail for a single track is 200 bytes, not 300. With a 26-byte prefix the message is 226
  // bytes long.
  EXPECT_EQ(lines[3].second.size(), prefix.size() + 200);
  // ffmpeg opened its output before it failed: a temporary file, removed.
  EXPECT_FALSE(mediatest::exists(out + "/Movie.track1.sub"));
  // The three entries are the stale file, its numbered neighbour and Movie.track2.srt; a temporary
  // file left behind would make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 3);
  EXPECT_EQ(lines[4], (std::pair<std::string, std::string>{"ok", "字幕轨 2 → Movie.track2.srt"}));
  // The total counts the tracks written, not the streams found: 2 of 3.
  EXPECT_EQ(lines[5], (std::pair<std::string, std::string>{"ok", "共提取 2 条字幕轨"}));
  EXPECT_NE(mediatest::readFile(out + "/Movie.track0 (2).ass"), "stale");
  EXPECT_NE(mediatest::readFile(out + "/Movie.track2.srt").find("Hello"), std::string::npos);
}

TEST_F(ExtractTest, NoSubtitleStream) {
  std::string in = inputWith(media().clip);
  EXPECT_FALSE(ExtractSubtitles(logged.app, in, dir / "out"));
  // A video without subtitles returns false too, but logs a warning instead of an error.
  EXPECT_EQ(logged.logs.lines(), (Lines{{"info", "提取字幕: Movie.mkv"}, {"warn", "该视频没有内嵌字幕轨"}}));
}

TEST_F(ExtractTest, SubtitleProbeFailures) {
  std::string damaged = inputWith(media().damaged);
  EXPECT_FALSE(ExtractSubtitles(logged.app, damaged, dir / "out"));
  EXPECT_EQ(logged.logs.lines(), (Lines{{"info", "提取字幕: Movie.mkv"}, {"error", "无法读取视频信息"}}));

  // Only a stand-in prober can answer success with text that is not JSON.
  TempDir bin;
  mediatest::writeFile(bin / "ffprobe", "#!/bin/sh\necho 'not json'\n");
  // Without the execute permission the script could not be started, and the test would meet a
  // different failure.
  std::filesystem::permissions(bin / "ffprobe", std::filesystem::perms::owner_all);
  // Replaces the damaged Movie.mkv with good media, so the prober's answer is the sole cause of
  // the failure below.
  std::string in = inputWith(media().tracks);
  LoggedApp second;
  {
    // The script's folder comes first and so hides the real ffprobe. The inner block puts PATH
    // back as soon as the call is done.
    mediatest::ScopedPath path(bin.path() + ":/bin:/usr/bin");
    EXPECT_FALSE(ExtractSubtitles(second.app, in, dir / "out"));
  }
  EXPECT_EQ(second.logs.lines(), (Lines{{"info", "提取字幕: Movie.mkv"}, {"error", "解析失败"}}));
}

// With every run failing the tool must not claim success.
TEST_F(ExtractTest, SubtitlesWithoutFfmpegAreNotASuccess) {
  std::string in = inputWith(media().tracks);
  TempDir bin;
  // whichProgram searches the current PATH, so it must run before the next line replaces it. The
  // link leaves ffprobe reachable while ffmpeg is not, so probing works and each extraction fails.
  std::filesystem::create_symlink(mediatest::whichProgram("ffprobe"), bin / "ffprobe");
  mediatest::ScopedPath path(bin.path());
  EXPECT_FALSE(ExtractSubtitles(logged.app, in, dir / "out"));
  const std::string why = "无法启动 ffmpeg: Failed to execute child process \"ffmpeg\" (No such file or directory)";
  // The total becomes an error when no track was written; a single success would make it "ok".
  EXPECT_EQ(logged.logs.lines(), (Lines{{"info", "提取字幕: Movie.mkv"},
                                        {"warn", "字幕轨 0 提取失败: " + why},
                                        {"warn", "字幕轨 1 提取失败: " + why},
                                        {"error", "共提取 0 条字幕轨"}}));
}

}  // namespace
}  // namespace corvane
