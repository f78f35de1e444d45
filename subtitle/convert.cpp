#include <sys/stat.h>

#include <cstdio>

#include "app/files.h"
#include "platform/process.h"
#include "subtitle/format.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace {

// ffmpeg picks the output format from the output name's extension.
platform::RunResult runConversion(const std::string& input, const std::string& output) {
  return platform::run(platform::Command{"ffmpeg", {"-y", "-i", mediaPathArg(input), mediaPathArg(output)}, {}},
                       platform::Capture::Combined);
}

std::string withoutExtension(const std::string& path) { return path.substr(0, path.size() - extensionOf(path).size()); }

}  // namespace

bool ConvertSubtitle(App& app, const std::string& path, const std::string& outputDir) {
  if (path.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  // ffmpeg would wait forever on a FIFO and read a device without end.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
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
  if (stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    app.log("error", notRegularFileMessage(output));
    return false;
  }
  app.log("info", "字幕转换: " + ext + " → " + std::string(target));
  auto result = runConversion(path, output);
  if (!result.succeeded()) {
    app.log("error", "转换失败: " + lastBytes(result.output, 300));
    return false;
  }
  app.log("ok", "转换成功 → " + name);
  return true;
}

int64_t BatchConvertSubtitles(App& app, const std::string& folder, const std::string& targetFormat) {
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
    if (format.convertsTo != targetKind->kind) continue;
    for (auto extension : format.extensions) sources.emplace(extension);
  }
  const std::string target(targetKind->extension());
  const auto files = findFiles(folder, sources);
  if (files.empty()) {
    app.log("warn", "未找到可转换的字幕文件");
    return 0;
  }
  int64_t converted = 0;
  for (const auto& file : files) {
    app.log("info", "转换: " + baseName(file));
    auto result = runConversion(file, withoutExtension(file) + target);
    if (result.succeeded()) {
      ++converted;
    } else {
      app.log("error", "失败: " + lastBytes(result.output, 200));
    }
  }
  char summary[128];
  std::snprintf(summary, sizeof summary, "批量转换完成: %lld / %lld 个文件", static_cast<long long>(converted),
                static_cast<long long>(files.size()));
  app.log("ok", summary);
  return converted;
}

}  // namespace corvane
