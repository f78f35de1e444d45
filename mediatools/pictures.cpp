/*
 * Makes one JPEG from a video: a contact sheet of frames spread over its length, or a single frame
 * at a time code. Pure helpers build the rate text, the filter, the output name and the argument
 * list. The two operations check the paths, log the job and hand a command builder to
 * runToolAside, which decides the path really written. That is why the success log takes both the
 * planned and the written name.
 */
#include <limits>

#include "app/listing.h"
#include "ffcmd/probe.h"
#include "mediatools/mediatools.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace {

// std::to_string has no overload for __int128. The remainder of a negative value is negative, so
// each digit is flipped by itself; negating the whole value first would overflow for the smallest
// one. For -12 the digits come as -2 and -1, giving "12" and then "-12".
std::string wideText(__int128 value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  std::string digits;
  while (value != 0) {
    int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  }
  return negative ? "-" + digits : digits;
}

// ffmpeg's image writer reads "%d" in a file name as a frame number pattern; such
// a name must be written as it stands.
void addPictureOutput(platform::Command& cmd, const std::string& outputPath) {
  // ffmpeg applies options to the file that follows them, so this pair has to go in before the
  // output path.
  if (outputPath.find('%') != std::string::npos) cmd.args.insert(cmd.args.end(), {"-update", "1"});
  cmd.args.push_back(mediaPathArg(outputPath));
}

// ffmpeg ends with success without writing anything when no frame comes out (a time
// past the end); only a picture that was written counts.
constexpr std::string_view kNoPicture = "未生成图片（时间码可能超出视频时长）";

}  // namespace

// Casting a double outside the int64_t range is undefined, so huge durations are clamped first;
// 9.2e18 lies just under the limit of about 9.22e18. NaN fails both comparisons and leaves 0. The
// product is taken in 128 bits because two int64_t factors can overflow 64. A 4 by 4 grid over
// 120.7 seconds gives "16/120", one frame every 7.5 seconds.
std::string gridRateText(int64_t columns, int64_t rows, double duration) {
  int64_t seconds = 0;
  if (duration >= 9.2e18) {
    seconds = std::numeric_limits<int64_t>::max();
  } else if (duration > -9.2e18) {
    seconds = static_cast<int64_t>(duration);
  }
  return wideText(static_cast<__int128>(columns) * rows) + "/" + std::to_string(seconds);
}

// The height of -1 keeps the aspect ratio at a width of 240. The tile step gathers columns × rows
// frames into one picture, which is why gridCommand asks for a single output frame and still gets
// the whole sheet.
std::string gridFilter(const std::string& rateText, int64_t columns, int64_t rows) {
  return "fps=" + rateText + ",scale=240:-1,tile=" + std::to_string(columns) + "x" + std::to_string(rows);
}

std::string gridOutputName(const std::string& videoPath, int64_t columns, int64_t rows) {
  return stemOf(videoPath) + "_preview_" + std::to_string(columns) + "x" + std::to_string(rows) + ".jpg";
}

platform::Command gridCommand(const std::string& videoPath, const std::string& filter, const std::string& outputPath) {
  platform::Command cmd{
      "ffmpeg", {"-y", "-i", mediaPathArg(videoPath), "-vf", filter, "-frames:v", "1", "-q:v", "2"}, {}};
  addPictureOutput(cmd, outputPath);
  return cmd;
}

std::string screenshotTime(const std::string& timeCode) { return timeCode.empty() ? "00:00:30" : timeCode; }

// Expects a time that has been through screenshotTime; an empty one would leave the name without
// its time part. "00:00:30" ends the name with "_00-00-30.jpg".
std::string screenshotOutputName(const std::string& videoPath, const std::string& timeCode) {
  return stemOf(videoPath) + "_" + timeTag(timeCode) + ".jpg";
}

platform::Command screenshotCommand(const std::string& videoPath, const std::string& timeCode,
                                    const std::string& outputPath) {
  // The time stands before the input, so ffmpeg seeks before decoding.
  platform::Command cmd{
      "ffmpeg", {"-y", "-ss", timeCode, "-i", mediaPathArg(videoPath), "-frames:v", "1", "-q:v", "2"}, {}};
  addPictureOutput(cmd, outputPath);
  return cmd;
}

bool GenerateThumbnailGrid(App& app, const std::string& videoPath, const std::string& outputDir, int64_t columns,
                           int64_t rows) {
  // The checks are made one by one here, because prepareSingleFile would create the folder before
  // the video is probed.
  if (videoPath.empty()) return logFailure(app, "请先选择视频文件");
  std::string error;
  if (!refuseUnusualInput(videoPath, &error)) return logFailure(app, error);
  // Probe before the folder: an unreadable video never creates the output folder.
  videoInfo info;
  if (!getVideoInfo(mediaPathArg(videoPath), info, &error)) return logFailure(app, "无法读取视频信息: " + error);
  if (!makeDirs(outputDir)) return logFailure(app, "创建输出目录失败");
  if (info.Duration <= 0) return logFailure(app, "无法获取视频时长，无法生成缩略图");

  std::string filter = gridFilter(gridRateText(columns, rows, info.Duration), columns, rows);
  const std::string output = joinPath(outputDir, gridOutputName(videoPath, columns, rows));
  // ffmpeg would wait forever writing to a FIFO standing where the picture goes.
  if (!refuseUnusualOutput(output, &error)) return logFailure(app, error);
  app.log("info", "缩略图网格: " + std::to_string(columns) + "x" + std::to_string(rows) + "  → " + baseName(output));

  // The captured references stay valid because the builder is used only during the runToolAside
  // call below.
  auto command = [&](const std::string& to) { return gridCommand(videoPath, filter, to); };
  std::string written;
  if (!runToolAside(command, output, &written, &error, kNoPicture)) return logFailure(app, "生成失败: " + error);
  logWrittenName(app, "ok", "缩略图已生成 → ", output, written);
  return true;
}

bool TakeScreenshot(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& timeCode) {
  std::string error;
  if (!prepareSingleFile(videoPath, outputDir, &error)) return logFailure(app, error);
  // The default is filled in first, so that the file name, the log line and the command all carry
  // the same time.
  std::string time = screenshotTime(timeCode);
  const std::string output = joinPath(outputDir, screenshotOutputName(videoPath, time));
  if (!refuseUnusualOutput(output, &error)) return logFailure(app, error);
  app.log("info", "截图: " + baseName(videoPath) + " @ " + time);

  auto command = [&](const std::string& to) { return screenshotCommand(videoPath, time, to); };
  std::string written;
  if (!runToolAside(command, output, &written, &error, kNoPicture)) return logFailure(app, "截图失败: " + error);
  logWrittenName(app, "ok", "截图成功 → ", output, written);
  return true;
}

}  // namespace corvane
