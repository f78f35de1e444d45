/*
 * Pulls the first audio track or the embedded subtitle tracks out of one video, the first that the
 * folder search returns. Both extractions share their preparation and write each result through a
 * temporary file. Audio takes one ffmpeg run, with codec and extension chosen by the caller's
 * word. Subtitles take an ffprobe run first, whose codec list fixes each track's number and
 * extension, then one ffmpeg run per track.
 */
#include "app/listing.h"
#include "ffcmd/probereport.h"
#include "mediatools/mediatools.h"
#include "subtitle/format.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace {

// The start both extractions share: the folder's first video, once the output
// folder is there. Nothing, with the message in *error, when either is missing.
std::optional<std::string> prepareExtraction(const std::string& inputDir, const std::string& outputDir,
                                             const CallRights& rights, std::string* error) {
  // The search comes before the output folder is made, so an input folder without videos leaves no
  // new folder behind.
  auto videos = findFiles(inputDir, videoExtensions(), rights);
  if (videos.empty()) {
    failWith(error, "未找到视频文件");
    return std::nullopt;
  }
  if (!makeDirs(outputDir)) {
    failWith(error, "创建输出目录失败");
    return std::nullopt;
  }
  return videos.front();
}

}  // namespace

AudioFormat audioFormatFor(const std::string& word) {
  std::string lower = toLowerAscii(word);
  if (lower == "flac") return {word, ".flac", {"-c:a", "flac"}};
  if (lower == "mp3") return {word, ".mp3", {"-c:a", "libmp3lame", "-q:a", "2"}};
  if (lower == "aac") return {word, ".aac", {"-c:a", "copy"}};
  // Any other word, empty included, falls back to aac, and the word is replaced too, so the log
  // names what is really written: "ogg" becomes "aac", while "MP3" keeps its spelling and gets
  // .mp3.
  return {"aac", ".aac", {"-c:a", "copy"}};
}

platform::Command extractAudioCommand(const std::string& videoPath, const AudioFormat& format,
                                      const std::string& outputPath) {
  // 0:a:0 is the first audio track of the only input. Mapping it alone leaves out the video, and a
  // source without audio makes ffmpeg fail.
  platform::Command cmd{"ffmpeg", {"-y", "-i", mediaPathArg(videoPath), "-map", "0:a:0"}, {}};
  cmd.args.insert(cmd.args.end(), format.codecArgs.begin(), format.codecArgs.end());
  cmd.args.push_back(mediaPathArg(outputPath));
  return cmd;
}

bool ExtractAudio(App& app, const std::string& inputDir, const std::string& outputDir, const std::string& word,
                  const CallRights& rights) {
  std::string error;
  auto found = prepareExtraction(inputDir, outputDir, rights, &error);
  if (!found) return logFailure(app, error);
  const std::string& video = *found;
  AudioFormat format = audioFormatFor(word);
  const std::string output = joinPath(outputDir, stemOf(video) + format.extension);
  if (!refuseUnusualOutput(output, &error)) return logFailure(app, error);
  auto command = [&](const std::string& to) { return extractAudioCommand(video, format, to); };

  app.log("info", "提取音频: " + baseName(video) + " → " + format.word);
  std::string written;
  if (!runToolAside(command, output, &written, &error)) return logFailure(app, "提取失败: " + error);
  logWrittenName(app, "ok", "提取成功 → ", output, written);
  return true;
}

platform::Command subtitleProbeCommand(const std::string& videoPath) {
  return {"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", mediaPathArg(videoPath)}, {}};
}

bool subtitleCodecsFromProbe(const std::string& probeJson, std::vector<std::string>& codecs, std::string* error) {
  // Cleared first, so a failed parse leaves no codecs from an earlier call.
  codecs.clear();
  auto report = readProbeReport(probeJson, error);
  if (!report) return false;
  for (const auto& stream : report->streams) {
    // A position in codecs counts subtitle streams alone, as ffmpeg's 0:s:n does: with video,
    // audio, subrip and ass, the ass track is codecs[1] and 0:s:1, though it is the file's fourth
    // stream.
    if (stream.codecType == "subtitle") codecs.push_back(stream.codecName);
  }
  return true;
}

std::string subtitleExtension(const std::string& codecName) {
  return std::string(extractedSubtitleExtension(codecName));
}

// baseName is the name without its extension here: "clip", 1 and ".ass" give "clip.track1.ass".
std::string subtitleOutputName(const std::string& baseName, int64_t n, const std::string& extension) {
  return baseName + ".track" + std::to_string(n) + extension;
}

platform::Command extractSubtitleCommand(const std::string& videoPath, int64_t n, const std::string& outputPath) {
  // Copying converts nothing, so the extension of outputPath has to suit the track's own codec.
  return {"ffmpeg",
          {"-y", "-i", mediaPathArg(videoPath), "-map", "0:s:" + std::to_string(n), "-c:s", "copy",
           mediaPathArg(outputPath)},
          {}};
}

bool ExtractSubtitles(App& app, const std::string& inputDir, const std::string& outputDir, const CallRights& rights) {
  std::string error;
  auto found = prepareExtraction(inputDir, outputDir, rights, &error);
  if (!found) return logFailure(app, error);
  const std::string& video = *found;
  const std::string base = stemOf(video);

  app.log("info", "提取字幕: " + baseName(video));
  // Only standard output is captured, so messages on standard error cannot mix into the JSON.
  auto probe = platform::run(subtitleProbeCommand(video), platform::Capture::Stdout);
  if (!probe.succeeded()) return logFailure(app, "无法读取视频信息");
  std::vector<std::string> codecs;
  if (!subtitleCodecsFromProbe(probe.output, codecs)) return logFailure(app, "解析失败");
  if (codecs.empty()) {
    app.log("warn", "该视频没有内嵌字幕轨");
    return false;
  }

  // Stream n is always run as 0:s:n, whether the streams before it worked or not.
  int64_t written = 0;
  for (size_t i = 0; i < codecs.size(); ++i) {
    const auto n = static_cast<int64_t>(i);
    const std::string output = joinPath(outputDir, subtitleOutputName(base, n, subtitleExtension(codecs[i])));
    if (!refuseUnusualOutput(output, &error)) {
      app.log("warn", "字幕轨 " + std::to_string(n) + " 提取失败: " + error);
      continue;
    }
    auto command = [&](const std::string& to) { return extractSubtitleCommand(video, n, to); };
    std::string path;
    // The empty reason turns off runToolAside's check for an empty file, so a track without
    // content still counts as written. kStreamTailBytes limits how much tool output the warning
    // quotes.
    if (runToolAside(command, output, &path, &error, {}, kStreamTailBytes)) {
      ++written;
      logWrittenName(app, "ok", "字幕轨 " + std::to_string(n) + " → ", output, path);
    } else {
      app.log("warn", "字幕轨 " + std::to_string(n) + " 提取失败: " + error);
    }
  }

  // Only streams that were actually written count; none written is a failure.
  std::string summary = "共提取 " + std::to_string(written) + " 条字幕轨";
  // One written track is enough for success: two out of three return true, and the third leaves
  // only its warning.
  if (written == 0) return logFailure(app, summary);
  app.log("ok", summary);
  return true;
}

}  // namespace corvane
