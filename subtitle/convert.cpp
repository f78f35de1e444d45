/*
 * Converts subtitle files by running ffmpeg, either one file into a chosen folder or a whole
 * folder with each result beside its source. Both entry points choose the target through the
 * format table's convertsTo, then pass input, output and encoding to runConversion. Its result
 * carries either ffmpeg's output or the text of a step that failed around it, and
 * conversionFailure turns that into the logged reason. A failure in the batch is logged and the
 * next file follows.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/listing.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/rename.h"
#include "subtitle/format.h"
#include "subtitle/subtitle.h"
#include "subtitle/utf8copy.h"

namespace corvane {

namespace {

// ffmpeg picks the output format from the output name's extension. It reads a UTF-8
// copy of a file in another encoding, and writes a temporary file beside the output
// that takes the output's name only when it succeeded: a failure leaves no partial file.
platform::RunResult runConversion(const std::string& input, const std::string& output, std::string_view encoding) {
  platform::RunResult failed;
  failed.started = false;
  // Held for the whole function, because ffmpeg reads from the paths it supplies.
  Utf8SubtitleCopies copies;
  std::string error;
  if (!copies.prepare({input}, encoding, &error)) {
    failed.output = error;
    return failed;
  }
  const std::string ext = extensionOf(output);
  // The real extension stays last so that ffmpeg still sees the right format: "a.srt" becomes
  // ".a.XXXXXX.srt", and createTempFile is told how long the part after the pattern is.
  std::string temp = joinPath(dirName(output), "." + stemOf(output) + ".XXXXXX" + ext);
  if (!platform::createTempFile(temp, ext.size())) {
    failed.output = "无法创建临时文件: " + std::string(std::strerror(errno));
    return failed;
  }
  // With -y ffmpeg does not stop to ask about the temporary file that is already there.
  auto result = platform::run(
      platform::Command{"ffmpeg", {"-y", "-i", mediaPathArg(copies.paths()[0]), mediaPathArg(temp)}, {}},
      platform::Capture::Combined);
  // The rename is tried only after ffmpeg succeeded; the 0 used otherwise means "no rename error",
  // so the next line has to test both.
  const int renamed = result.succeeded() ? platform::renameReplacing(temp, output) : 0;
  if (result.succeeded() && renamed == 0) return result;
  platform::removeFile(temp);
  if (result.succeeded()) {
    // ffmpeg did run and succeed here, so its own result would read as success; failed carries the
    // rename error instead.
    failed.started = true;
    failed.output = "无法写入输出文件: " + std::string(std::strerror(renamed));
    return failed;
  }
  return result;
}

// Why a conversion failed: ffmpeg that could not start, else the end of what it said.
std::string conversionFailure(const platform::RunResult& result, size_t tail) {
  // A result that was not started but has text comes from preparing the input or the temporary
  // file, and that text is reported rather than blaming ffmpeg.
  if (!result.started && result.output.empty()) return "无法启动 ffmpeg: " + result.errorText();
  std::string text = lastBytes(result.output, tail);
  return text.empty() ? result.errorText() : text;
}

// Keeps the directory, unlike stemOf: "a/b.srt" gives "a/b".
std::string withoutExtension(const std::string& path) { return path.substr(0, path.size() - extensionOf(path).size()); }

}  // namespace

bool ConvertSubtitle(App& app, const std::string& path, const std::string& outputDir, const std::string& encoding) {
  if (path.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  // ffmpeg would wait forever on a FIFO and read a device without end.
  if (const auto st = platform::fileStatus(path); st.exists() && !st.regular()) {
    app.log("error", notRegularFileMessage(path));
    return false;
  }
  if (!makeDirs(outputDir)) {
    app.log("error", "创建输出目录失败");
    return false;
  }
  const std::string ext = toLowerAscii(extensionOf(path));
  const SubtitleFormat* format = subtitleFormatOfPath(path);
  if (format == nullptr) {
    app.log("error", "不支持的字幕格式：" + ext);
    return false;
  }
  const std::string_view target = subtitleFormat(format->convertsTo).extension();
  const std::string name = stemOf(path) + std::string(target);
  const std::string output = joinPath(outputDir, name);
  // A name that does not exist yet passes; only an existing entry that is not a regular file is
  // refused.
  if (const auto st = platform::fileStatus(output); st.exists() && !st.regular()) {
    app.log("error", notRegularFileMessage(output));
    return false;
  }
  app.log("info", "字幕转换: " + ext + " → " + std::string(target));
  auto result = runConversion(path, output, encoding);
  if (!result.succeeded()) {
    app.log("error", "转换失败: " + conversionFailure(result, 300));
    return false;
  }
  app.log("ok", "转换成功 → " + name);
  return true;
}

int64_t BatchConvertSubtitles(App& app, const std::string& folder, const std::string& targetFormat,
                              const std::string& encoding, const CallRights& rights) {
  if (folder.empty()) {
    app.log("error", "请先选择目录");
    return 0;
  }
  const SubtitleFormat* targetKind = subtitleFormatNamed(toLowerAscii(targetFormat));
  if (targetKind == nullptr) {
    app.log("error", "目标格式不支持: " + targetFormat);
    return 0;
  }
  // The files of every format that converts to the target.
  ExtensionSet sources;
  for (const auto& format : subtitleFormats()) {
    // convertsTo is one-way, so a format that can be written as the target but converts to another
    // one is left out.
    if (format.convertsTo != targetKind->kind) continue;
    for (auto extension : format.extensions) sources.emplace(extension);
  }
  const std::string target(targetKind->extension());
  const auto files = findFiles(folder, sources, rights);
  if (files.empty()) {
    app.log("warn", "未找到可转换的字幕文件");
    return 0;
  }
  int64_t converted = 0;
  for (const auto& file : files) {
    app.log("info", "转换: " + baseName(file));
    const std::string output = withoutExtension(file) + target;
    std::string refusal;
    // Being allowed to read the folder does not settle writing, so each output is checked before
    // ffmpeg runs; a refusal skips just this file.
    if (!rights.admits(output, PathAccess::Write, &refusal)) {
      app.log("error", "失败: " + refusal);
      continue;
    }
    auto result = runConversion(file, output, encoding);
    if (result.succeeded()) {
      ++converted;
    } else {
      app.log("error", "失败: " + conversionFailure(result, 200));
    }
  }
  char summary[128];
  // Two counts of 20 characters and the UTF-8 text around them stay well under 128 bytes.
  std::snprintf(summary, sizeof summary, "批量转换完成: %lld / %lld 个文件", static_cast<long long>(converted),
                static_cast<long long>(files.size()));
  app.log("ok", summary);
  return converted;
}

}  // namespace corvane
