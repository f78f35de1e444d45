
#include "app/listing.h"
#include "mediatools/mediatools.h"
#include "platform/filesystem.h"

namespace corvane {

bool failWith(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return false;
}

bool refuseUnusualInput(const std::string& path, std::string* error) {
  // A missing file is left to ffmpeg, whose message says so.
  if (const auto st = platform::fileStatus(path); st.exists() && !st.regular()) return failWith(error, notRegularFileMessage(path));
  return true;
}

bool refuseUnusualOutput(const std::string& path, std::string* error) {
  // ffmpeg opens its output by name and would write through a link, wherever it leads.
  if (platform::linkStatus(path).kind == platform::FileKind::Link) return failWith(error, "输出位置是符号链接，不会写入: " + path);
  return refuseUnusualInput(path, error);
}

bool prepareSingleFile(const std::string& videoPath, const std::string& outputDir, std::string* error) {
  if (videoPath.empty()) return failWith(error, "请先选择视频文件");
  if (!refuseUnusualInput(videoPath, error)) return false;
  if (!makeDirs(outputDir)) return failWith(error, "创建输出目录失败");
  return true;
}

std::string runFailureReason(const platform::Command& cmd, const platform::RunResult& run) {
  if (!run.started) return "无法启动 " + cmd.program + ": " + run.errorText();
  std::string tail = lastBytes(run.output, kToolTailBytes);
  return tail.empty() ? run.errorText() : tail;
}

bool runTool(const platform::Command& cmd, std::string* error) {
  auto run = platform::run(cmd, platform::Capture::Combined);
  if (run.succeeded()) return true;
  return failWith(error, runFailureReason(cmd, run));
}

bool logFailure(App& app, const std::string& message) {
  app.log("error", message);
  return false;
}

std::string timeTag(std::string_view timeCode) {
  std::string out(timeCode);
  for (char& c : out) {
    if (c == ':' || c == '.' || c == '/' || c == '\\') c = '-';
  }
  return out;
}

}  // namespace corvane
