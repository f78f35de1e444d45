/*
 * Runs the thumbnail grid and the screenshot on small sample videos and checks the returned flag,
 * the exact log lines in order and what is left on disk. A test works in its own TempDir and hands
 * each call a fresh LoggedApp, so lines from one call never mix with another's. Picture sizes come
 * from probing the written file, not from its name. Failures are provoked from outside: an output
 * path that runs through a plain file, a damaged sample, or a PATH with tools taken out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "media_env.h"
#include "mediatools/mediatools.h"

namespace corvane {
namespace {

using namespace mediatest;

std::pair<int, int> pictureSize(const std::string& path) {
  json report = mediatest::probe(path);
  // The object check comes first because operator[] with a string key throws on an array or a
  // string. A missing "streams" member is inserted as null, and null counts as empty, so the
  // result is {0, 0} and the caller's comparison fails instead of throwing.
  if (!report.is_object() || report["streams"].empty()) return {0, 0};
  return {report["streams"][0].value("width", 0), report["streams"][0].value("height", 0)};
}

TEST(GenerateThumbnailGrid, FourByThree) {
  TempDir dir;
  LoggedApp logged;
  ASSERT_TRUE(GenerateThumbnailGrid(logged.app, media().clip, dir / "out/grid", 4, 3));
  EXPECT_EQ(logged.logs.lines(), (Lines{{"info", "缩略图网格: 4x3  → clip_preview_4x3.jpg"},
                                        {"ok", "缩略图已生成 → clip_preview_4x3.jpg"}}));
  std::string jpg = dir / "out/grid/clip_preview_4x3.jpg";
  // A cell is 240x180, which keeps the 4:3 shape of the 160x120 clip, so four columns and three
  // rows give 960x540.
  EXPECT_EQ(pictureSize(jpg), (std::pair<int, int>{4 * 240, 3 * 180}));
  EXPECT_EQ(mediatest::probe(jpg)["streams"][0].value("codec_name", ""), "mjpeg");
}

TEST(GenerateThumbnailGrid, ChecksInOrder) {
  TempDir dir;
  mediatest::writeFile(dir / "file", "x");

  LoggedApp noPath;
  EXPECT_FALSE(GenerateThumbnailGrid(noPath.app, "", dir / "a", 4, 3));
  EXPECT_EQ(noPath.logs.lines(), (Lines{{"error", "请先选择视频文件"}}));

  // An unreadable video never creates the output folder.
  LoggedApp damaged;
  EXPECT_FALSE(GenerateThumbnailGrid(damaged.app, media().damaged, dir / "b", 4, 3));
  EXPECT_EQ(damaged.logs.lines(), (Lines{{"error", "无法读取视频信息: exit status 1"}}));
  EXPECT_FALSE(mediatest::exists(dir / "b"));

  LoggedApp blocked;
  // "file" is a plain file, so no folder can be made below it. This fails for root too, which a
  // folder without write permission would not.
  EXPECT_FALSE(GenerateThumbnailGrid(blocked.app, media().clip, dir / "file/c", 4, 3));
  EXPECT_EQ(blocked.logs.lines(), (Lines{{"error", "创建输出目录失败"}}));

  // By the duration check the folder exists already.
  LoggedApp noDuration;
  // This sample can be probed but reports no duration, so the call gets past the first two checks
  // and fails after the folder was made. The folder stays, empty.
  EXPECT_FALSE(GenerateThumbnailGrid(noDuration.app, media().streamed, dir / "d", 4, 3));
  EXPECT_EQ(noDuration.logs.lines(), (Lines{{"error", "无法获取视频时长，无法生成缩略图"}}));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
}

TEST(GenerateThumbnailGrid, ToolFailures) {
  TempDir dir;
  LoggedApp badGrid;
  EXPECT_FALSE(GenerateThumbnailGrid(badGrid.app, media().clip, dir / "out", 0, 3));
  auto errors = badGrid.logs.messages("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("生成失败: ", 0), 0u);
  // The tool's message is cut to 300 bytes after the prefix. size() counts bytes, not characters,
  // so the Chinese prefix is measured the same way on both sides.
  EXPECT_EQ(errors[0].size(), std::string("生成失败: ").size() + 300);

  TempDir bin;
  // Only ffprobe is reachable here: probing works, the info line is logged, and the failure comes
  // when ffmpeg is started. The lookup has to happen before PATH is replaced below.
  std::filesystem::create_symlink(mediatest::whichProgram("ffprobe"), bin / "ffprobe");
  LoggedApp noFfmpeg;
  {
    mediatest::ScopedPath path(bin.path());
    EXPECT_FALSE(GenerateThumbnailGrid(noFfmpeg.app, media().clip, dir / "out", 4, 3));
  }
  ASSERT_EQ(noFfmpeg.logs.lines().size(), 2u);
  EXPECT_EQ(noFfmpeg.logs.lines()[0], (std::pair<std::string, std::string>{"info", "缩略图网格: 4x3  → clip_preview_4x3.jpg"}));
  EXPECT_EQ(noFfmpeg.logs.lines()[1].second.rfind("生成失败: 无法启动 ffmpeg: ", 0), 0u) << noFfmpeg.logs.lines()[1].second;

  TempDir emptyBin;
  LoggedApp noTools;
  {
    // With neither tool the probe fails first, so there is no info line and no output folder.
    mediatest::ScopedPath path(emptyBin.path());
    EXPECT_FALSE(GenerateThumbnailGrid(noTools.app, media().clip, dir / "never", 4, 3));
  }
  auto lines = noTools.logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second.rfind("无法读取视频信息: ", 0), 0u);
  EXPECT_FALSE(mediatest::exists(dir / "never"));
}

TEST(TakeScreenshot, FrameInsideTheClip) {
  TempDir dir;
  LoggedApp logged;
  ASSERT_TRUE(TakeScreenshot(logged.app, media().clip, dir / "shots", "00:00:01.5"));
  // Colons and the dot in the time code become dashes in the file name: 00:00:01.5 gives
  // 00-00-01-5.
  EXPECT_EQ(logged.logs.lines(),
            (Lines{{"info", "截图: clip.mp4 @ 00:00:01.5"}, {"ok", "截图成功 → clip_00-00-01-5.jpg"}}));
  EXPECT_EQ(pictureSize(dir / "shots/clip_00-00-01-5.jpg"), (std::pair<int, int>{160, 120}));
}

// ffmpeg ends with success but writes nothing for a time past the end; an older
// picture of the same name must not pass for a new one.
TEST(TakeScreenshot, PastTheEndIsAFailure) {
  TempDir dir;
  std::filesystem::create_directories(dir / "shots");
  mediatest::writeFile(dir / "shots/clip_00-00-30.jpg", "an older picture");
  LoggedApp logged;
  // An empty time code falls back to 00:00:30, well past the end of this clip. The file planted
  // above has the name that time would produce, so a check that merely looks for the file would
  // wrongly report success.
  EXPECT_FALSE(TakeScreenshot(logged.app, media().clip, dir / "shots", ""));
  auto lines = logged.logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"info", "截图: clip.mp4 @ 00:00:30"}));
  EXPECT_EQ(lines[1].first, "error");
  EXPECT_EQ(lines[1].second, "截图失败: 未生成图片（时间码可能超出视频时长）");
  EXPECT_EQ(mediatest::readFile(dir / "shots/clip_00-00-30.jpg"), "an older picture");

  // An earlier picture stays; a run that works writes beside it.
  mediatest::writeFile(dir / "shots/clip_1.jpg", "an older picture");
  LoggedApp again;
  EXPECT_TRUE(TakeScreenshot(again.app, media().clip, dir / "shots", "1"));
  EXPECT_EQ(mediatest::readFile(dir / "shots/clip_1.jpg"), "an older picture");
  // The name clip_1.jpg is taken, so the new picture gets " (2)" before its extension.
  EXPECT_EQ(pictureSize(dir / "shots/clip_1 (2).jpg"), (std::pair<int, int>{160, 120}));
}

TEST(TakeScreenshot, Failures) {
  TempDir dir;
  mediatest::writeFile(dir / "file", "x");
  LoggedApp noPath;
  EXPECT_FALSE(TakeScreenshot(noPath.app, "", dir / "never", "1"));
  EXPECT_EQ(noPath.logs.lines(), (Lines{{"error", "请先选择视频文件"}}));
  EXPECT_FALSE(mediatest::exists(dir / "never"));

  LoggedApp blocked;
  EXPECT_FALSE(TakeScreenshot(blocked.app, media().clip, dir / "file/x", "1"));
  EXPECT_EQ(blocked.logs.lines(), (Lines{{"error", "创建输出目录失败"}}));

  TempDir emptyBin;
  // PATH stays replaced until the test ends, since nothing after the call needs a tool. Being
  // declared after emptyBin, it is restored before that folder object is destroyed.
  mediatest::ScopedPath path(emptyBin.path());
  LoggedApp noFfmpeg;
  EXPECT_FALSE(TakeScreenshot(noFfmpeg.app, media().clip, dir / "out", "1"));
  ASSERT_EQ(noFfmpeg.logs.lines().size(), 2u);
  EXPECT_EQ(noFfmpeg.logs.lines()[0], (std::pair<std::string, std::string>{"info", "截图: clip.mp4 @ 1"}));
  EXPECT_EQ(noFfmpeg.logs.lines()[1].second.rfind("截图失败: 无法启动 ffmpeg: ", 0), 0u) << noFfmpeg.logs.lines()[1].second;
}

// Relative names with a leading dash, and "%" which ffmpeg's picture writer would
// otherwise read as a frame number.
TEST(Pictures, AwkwardNames) {
  TempDir dir;
  mediatest::copyFile(media().clip, dir / "-v [1] 50%d 'x'.mp4");
  // The working folder belongs to the whole process, so both results are kept in variables and
  // checked after the return to the old folder. A failing ASSERT in between would leave later
  // tests in the wrong place. The buffer comes from getcwd and is released with free.
  char* saved = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  LoggedApp shot;
  bool shotOk = TakeScreenshot(shot.app, "-v [1] 50%d 'x'.mp4", "-shots", "1");
  LoggedApp grid;
  bool gridOk = GenerateThumbnailGrid(grid.app, "-v [1] 50%d 'x'.mp4", "-shots", 2, 2);
  ASSERT_EQ(chdir(saved), 0);
  free(saved);
  EXPECT_TRUE(shotOk) << shot.logs.lines().back().second;
  EXPECT_TRUE(gridOk) << grid.logs.lines().back().second;
  // ffprobe reads "%d" in a picture name as a pattern too: look at copies.
  mediatest::copyFile(dir / "-shots/-v [1] 50%d 'x'_1.jpg", dir / "shot.jpg");
  mediatest::copyFile(dir / "-shots/-v [1] 50%d 'x'_preview_2x2.jpg", dir / "grid.jpg");
  EXPECT_EQ(pictureSize(dir / "shot.jpg"), (std::pair<int, int>{160, 120}));
  EXPECT_EQ(pictureSize(dir / "grid.jpg"), (std::pair<int, int>{480, 360}));
  // Exactly two entries means no temporary file was left behind and no extra picture appeared
  // under an expanded "%d" name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "-shots"), {}), 2);
}

}  // namespace
}  // namespace corvane
