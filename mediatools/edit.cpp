/*
 * Rewrites a video's tags or cuts a span out of it by running ffmpeg on one file. Both operations
 * take the same path: check the input and make the output folder, derive the output name, refuse
 * an odd thing standing there, then run the command into a temporary file that is put in place
 * only after success. A failure at any of these steps is logged and returns false.
 */
#include "app/listing.h"
#include "mediatools/mediatools.h"
#include "subtitle/subtitle.h"

namespace corvane {

std::string metadataOutputName(const std::string& videoPath) {
  return stemOf(videoPath) + ".meta" + extensionOf(videoPath);
}

platform::Command editMetadataCommand(const std::string& videoPath, const std::string& title, const std::string& date,
                                      const std::string& comment, const std::string& outputPath) {
  // -y answers ffmpeg's overwrite question in advance, as the temporary file it writes to may
  // already exist.
  platform::Command cmd{"ffmpeg", {"-y", "-i", mediaPathArg(videoPath)}, {}};
  // Empty texts leave the source's tags as they are.
  if (!title.empty()) cmd.args.insert(cmd.args.end(), {"-metadata", "title=" + title});
  if (!date.empty()) cmd.args.insert(cmd.args.end(), {"-metadata", "date=" + date});
  if (!comment.empty()) cmd.args.insert(cmd.args.end(), {"-metadata", "comment=" + comment});
  // Copying the streams changes the tags without re-encoding.
  cmd.args.insert(cmd.args.end(), {"-c", "copy", mediaPathArg(outputPath)});
  return cmd;
}

bool EditMetadata(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& title,
                  const std::string& date, const std::string& comment) {
  std::string error;
  if (!prepareSingleFile(videoPath, outputDir, &error)) return logFailure(app, error);
  const std::string output = joinPath(outputDir, metadataOutputName(videoPath));
  // ffmpeg would wait forever writing to a FIFO standing where the output goes.
  if (!refuseUnusualOutput(output, &error)) return logFailure(app, error);
  // The output path is left as a parameter because runToolAside picks the temporary name and
  // passes it in.
  auto command = [&](const std::string& to) { return editMetadataCommand(videoPath, title, date, comment, to); };

  app.log("info", "写入元数据: " + baseName(videoPath));
  std::string written;
  if (!runToolAside(command, output, &written, &error)) return logFailure(app, "写入失败: " + error);
  logWrittenName(app, "ok", "写入成功 → ", output, written);
  return true;
}

std::string trimOutputName(const std::string& videoPath, const std::string& start, const std::string& end) {
  // timeTag turns colons, dots and slashes into dashes: 00:01:00 and 00:01:30.5 give
  // ".trim(00-01-00_00-01-30-5)".
  return stemOf(videoPath) + ".trim(" + timeTag(start) + "_" + timeTag(end) + ")" + extensionOf(videoPath);
}

// Both times are positions in the source, so 00:01:00 and 00:01:30 keep 30 seconds.
platform::Command trimCommand(const std::string& videoPath, const std::string& start, const std::string& end,
                              bool streamCopy, const std::string& outputPath) {
  // The times stand after the input: they are options of the output.
  platform::Command cmd{"ffmpeg", {"-y", "-i", mediaPathArg(videoPath), "-ss", start, "-to", end}, {}};
  // Copied packets cannot be cut inside, so where the picture starts depends on keyframes; without
  // this ffmpeg re-encodes.
  if (streamCopy) cmd.args.insert(cmd.args.end(), {"-c", "copy"});
  cmd.args.push_back(mediaPathArg(outputPath));
  return cmd;
}

bool TrimVideo(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& start,
               const std::string& end, bool streamCopy) {
  std::string error;
  if (!prepareSingleFile(videoPath, outputDir, &error)) return logFailure(app, error);
  const std::string output = joinPath(outputDir, trimOutputName(videoPath, start, end));
  if (!refuseUnusualOutput(output, &error)) return logFailure(app, error);
  auto command = [&](const std::string& to) { return trimCommand(videoPath, start, end, streamCopy, to); };

  app.log("info", "裁剪: " + baseName(videoPath) + "  [" + start + " → " + end + "]");
  std::string written;
  if (!runToolAside(command, output, &written, &error)) return logFailure(app, "裁剪失败: " + error);
  // The name in written can differ from output, since a file already there is left alone.
  logWrittenName(app, "ok", "裁剪成功 → ", output, written);
  return true;
}

}  // namespace corvane
