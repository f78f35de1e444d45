#include "app/listing.h"
#include "mediatools/mediatools.h"
#include "platform/filesystem.h"
#include "platform/rename.h"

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
  // A file or a link there is left alone and the output goes beside it; a FIFO, device
  // or folder at the name means something odd the user should look at first.
  if (const auto st = platform::linkStatus(path);
      st.exists() && !st.regular() && st.kind != platform::FileKind::Link)
    return failWith(error, notRegularFileMessage(path));
  return true;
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

bool runToolAside(const std::function<platform::Command(const std::string&)>& command, const std::string& outputPath,
                  std::string* written, std::string* error, std::string_view emptyReason, size_t tail) {
  std::string reason;
  const std::string temp = makeTempBeside(outputPath, &reason);
  if (temp.empty()) return failWith(error, "无法创建临时文件: " + reason);
  const platform::Command cmd = command(temp);
  auto run = platform::run(cmd, platform::Capture::Combined);
  if (!run.succeeded()) {
    platform::removeFile(temp);
    if (!run.started) return failWith(error, "无法启动 " + cmd.program + ": " + run.errorText());
    std::string text = lastBytes(run.output, tail);
    return failWith(error, text.empty() ? run.errorText() : text);
  }
  // ffmpeg ends with status 0 when its last writes fail (a full disk), saying so only in
  // its log; a file cut short must not stand as the output.
  for (std::string_view said : {"Error writing trailer", "Error closing file"}) {
    if (run.output.find(said) != std::string::npos) {
      platform::removeFile(temp);
      return failWith(error, lastBytes(run.output, tail));
    }
  }
  if (const auto st = platform::fileStatus(temp); !emptyReason.empty() && (!st.exists() || st.size == 0)) {
    platform::removeFile(temp);
    return failWith(error, std::string(emptyReason));
  }
  if (!platform::placeNewFile(temp, outputPath, written, &reason)) return failWith(error, "无法写入输出文件: " + reason);
  return true;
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
