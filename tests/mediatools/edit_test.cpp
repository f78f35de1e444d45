/*
 * Runs EditMetadata and TrimVideo on generated media with the real ffmpeg, then checks the return
 * value, the log lines and the file that ffprobe reads back. Separate LoggedApp objects keep the
 * log of one scenario out of the next. The failure tests end by pointing PATH at an empty folder,
 * so a step that needs ffmpeg or ffprobe has to come before that point.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "media_env.h"
#include "mediatools/mediatools.h"

namespace corvane {
namespace {

using namespace mediatest;

// Gives -1 both for a failed probe and for a report without a duration, so a comparison fails
// instead of an exception ending the test. ffprobe writes the duration as a string, hence stod.
double durationOf(const std::string& path) {
  json report = mediatest::probe(path);
  if (!report.is_object()) return -1;
  return std::stod(report["format"].value("duration", "-1"));
}

// Names that a shell or ffmpeg could misread: blanks, quotes, brackets, a leading dash, non-ASCII.
TEST(EditMetadata, CopyCarriesTheTagsAndSourceStays) {
  TempDir dir;
  const std::string folder = dir / "-in [1] 'q' \"d\" 视频";
  std::filesystem::create_directories(folder);
  const std::string video = folder + "/-Movie [x] 'q' \"d\" 电影.mp4";
  mediatest::copyFile(media().clip, video);
  const std::string before = mediatest::readFile(video);
  const std::string out = dir / "out dir/-新 [2]";

  LoggedApp logged;
  const std::string title = "标题 \"x\" 'y' [z] -t";
  ASSERT_TRUE(EditMetadata(logged.app, video, out, title, "2024", "a comment; $HOME"));
  const std::string name = "-Movie [x] 'q' \"d\" 电影.meta.mp4";
  EXPECT_EQ(logged.logs.lines(),
            (Lines{{"info", "写入元数据: -Movie [x] 'q' \"d\" 电影.mp4"}, {"ok", "写入成功 → " + name}}));
  json tags = mediatest::probe(out + "/" + name)["format"]["tags"];
  // The "" default turns a missing tag into a failed comparison rather than an exception.
  EXPECT_EQ(tags.value("title", ""), title);
  EXPECT_EQ(tags.value("date", ""), "2024");
  EXPECT_EQ(tags.value("comment", ""), "a comment; $HOME");
  EXPECT_EQ(mediatest::readFile(video), before);

  // Empty texts: the copy is still written, beside the source when the folders agree.
  LoggedApp plain;
  ASSERT_TRUE(EditMetadata(plain.app, video, folder, "", "", ""));
  EXPECT_TRUE(mediatest::exists(folder + "/" + name));
  EXPECT_EQ(mediatest::readFile(video), before);
}

TEST(EditMetadata, Failures) {
  TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "file/out" fails whatever
  // the permissions are.
  mediatest::writeFile(dir / "file", "x");
  LoggedApp noPath;
  EXPECT_FALSE(EditMetadata(noPath.app, "", dir / "never", "t", "", ""));
  EXPECT_EQ(noPath.logs.lines(), (Lines{{"error", "请先选择视频文件"}}));
  // The empty path must be refused before the output folder is created.
  EXPECT_FALSE(mediatest::exists(dir / "never"));

  LoggedApp blocked;
  EXPECT_FALSE(EditMetadata(blocked.app, media().clip, dir / "file/out", "t", "", ""));
  EXPECT_EQ(blocked.logs.lines(), (Lines{{"error", "创建输出目录失败"}}));

  LoggedApp damaged;
  EXPECT_FALSE(EditMetadata(damaged.app, media().damaged, dir / "out", "t", "", ""));
  auto errors = damaged.logs.messages("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("写入失败: ", 0), 0u);
  // The message is the prefix plus exactly 300 bytes of ffmpeg output. In UTF-8 the prefix takes 4
  // × 3 + 2 = 14 bytes, so the whole is 314.
  EXPECT_EQ(errors[0].size(), std::string("写入失败: ").size() + 300);

  TempDir emptyBin;
  // Declared after emptyBin, so PATH is restored before that folder is removed.
  mediatest::ScopedPath path(emptyBin.path());
  LoggedApp noFfmpeg;
  EXPECT_FALSE(EditMetadata(noFfmpeg.app, media().clip, dir / "out", "t", "", ""));
  // The reason names the program that could not start.
  auto lines = noFfmpeg.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"info", "写入元数据: clip.mp4"}));
  EXPECT_EQ(lines[1].first, "error");
  EXPECT_EQ(lines[1].second.rfind("写入失败: 无法启动 ffmpeg: ", 0), 0u) << lines[1].second;
  EXPECT_GT(lines[1].second.size(), std::string("写入失败: 无法启动 ffmpeg: ").size());
}

TEST(TrimVideo, CopyAndReencode) {
  TempDir dir;
  // A stream copy can start only at a key frame. The clip has one at least every 5 frames at 10
  // frames per second, that is every 0.5 s, which sets the wider tolerance for copy.
  struct Case {
    bool copy;
    double tolerance;
  };
  for (const Case c : {Case{true, 0.5}, Case{false, 0.25}}) {
    LoggedApp logged;
    std::string out = dir / (c.copy ? "copy" : "encode");
    ASSERT_TRUE(TrimVideo(logged.app, media().clip, out, "00:00:01", "00:00:02.5", c.copy));
    // Colons and the decimal point become dashes: 00:00:02.5 is written 00-00-02-5.
    const std::string name = "clip.trim(00-00-01_00-00-02-5).mp4";
    EXPECT_EQ(logged.logs.lines(),
              (Lines{{"info", "裁剪: clip.mp4  [00:00:01 → 00:00:02.5]"}, {"ok", "裁剪成功 → " + name}}));
    // The second time is an end point, not a length: 2.5 - 1 = 1.5 s.
    EXPECT_NEAR(durationOf(out + "/" + name), 1.5, c.tolerance) << (c.copy ? "copy" : "re-encode");
  }
}

TEST(TrimVideo, Failures) {
  TempDir dir;
  mediatest::writeFile(dir / "file", "x");
  LoggedApp noPath;
  EXPECT_FALSE(TrimVideo(noPath.app, "", dir / "never", "0", "1", true));
  EXPECT_EQ(noPath.logs.lines(), (Lines{{"error", "请先选择视频文件"}}));
  EXPECT_FALSE(mediatest::exists(dir / "never"));

  LoggedApp blocked;
  EXPECT_FALSE(TrimVideo(blocked.app, media().clip, dir / "file/x", "0", "1", true));
  EXPECT_EQ(blocked.logs.lines(), (Lines{{"error", "创建输出目录失败"}}));

  // Malformed times reach ffmpeg unchecked; its complaint is the tail.
  LoggedApp badTime;
  EXPECT_FALSE(TrimVideo(badTime.app, media().clip, dir / "out", "soon", "later", false));
  auto errors = badTime.logs.messages("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("裁剪失败: ", 0), 0u);
  // An upper bound, because this complaint may be shorter than the 300-byte tail.
  EXPECT_LE(errors[0].size(), std::string("裁剪失败: ").size() + 300);
  EXPECT_NE(errors[0].find("soon"), std::string::npos) << errors[0];

  TempDir emptyBin;
  mediatest::ScopedPath path(emptyBin.path());
  LoggedApp noFfmpeg;
  EXPECT_FALSE(TrimVideo(noFfmpeg.app, media().clip, dir / "out", "0", "1", true));
  // Stops the test here if a line is missing, since the checks below index both.
  ASSERT_EQ(noFfmpeg.logs.lines().size(), 2u);
  EXPECT_EQ(noFfmpeg.logs.lines()[0], (std::pair<std::string, std::string>{"info", "裁剪: clip.mp4  [0 → 1]"}));
  EXPECT_EQ(noFfmpeg.logs.lines()[1].second.rfind("裁剪失败: 无法启动 ffmpeg: ", 0), 0u) << noFfmpeg.logs.lines()[1].second;
}

}  // namespace
}  // namespace corvane
