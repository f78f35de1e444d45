#include "ffcmd/probe.h"

#include "app/operations.h"
#include "base/text.h"
#include "app/records.h"
#include "app/runner.h"
#include "platform/process.h"

namespace corvane {

bool CheckFFmpeg() { return platform::run({"ffmpeg", {"-version"}, {}}, platform::Capture::Discard).succeeded(); }

std::string firstVersionLine(const std::string& versionOutput) {
  std::string_view all = trimAscii(versionOutput);
  size_t nl = all.find('\n');
  return std::string(trimAscii(nl == std::string_view::npos ? all : all.substr(0, nl)));
}

std::string GetFFmpegInfo() {
  auto result = platform::run({"ffmpeg", {"-version"}, {}}, platform::Capture::Stdout);
  if (!result.succeeded()) return kFFmpegUnavailable;
  return firstVersionLine(result.output);
}

std::vector<std::pair<std::string, bool>> encodersFromList(const std::string& encoderList) {
  std::vector<std::pair<std::string, bool>> flags;
  for (const char* name : kEncoderNames) {
    flags.emplace_back(name, encoderList.find(std::string(" ") + name) != std::string::npos);
  }
  return flags;
}

std::vector<std::pair<std::string, bool>> DetectEncoders() {
  // A failure status is ignored: whatever was printed still counts.
  auto result = platform::run({"ffmpeg", {"-encoders"}, {}}, platform::Capture::Combined);
  return encodersFromList(result.output);
}

bool parseVideoInfo(const std::string& probeJson, videoInfo& info, std::string* error) {
  info = videoInfo{};
  auto report = readProbeReport(probeJson, error);
  if (!report) return false;
  info.Duration = report->duration;
  for (const auto& stream : report->streams) {
    if (stream.codecType == "subtitle") info.HasSub = true;
  }
  return true;
}

bool getVideoInfo(const std::string& path, videoInfo& info, std::string* error) {
  auto result =
      platform::run({"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path}, {}},
                    platform::Capture::Stdout);
  if (!result.succeeded()) {
    if (error != nullptr) *error = result.errorText();
    return false;
  }
  return parseVideoInfo(result.output, info, error);
}

namespace {
platform::Command probeCommand(const std::string& path) {
  return {"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path}, {}};
}
}  // namespace

std::optional<ProbeReport> probeMedia(App& app, const std::string& path, std::string* error) {
  std::string output;
  RunOutput run = runRegistered(app, probeCommand(path), &output);
  if (!run.ok()) {
    if (error != nullptr) *error = run.error;
    return std::nullopt;
  }
  return readProbeReport(output, error);
}

bool getVideoInfo(App& app, const std::string& path, videoInfo& info, std::string* error) {
  std::string output;
  RunOutput run = runRegistered(app, probeCommand(path), &output);
  if (!run.ok()) {
    info = videoInfo{};
    if (error != nullptr) *error = run.error;
    return false;
  }
  return parseVideoInfo(output, info, error);
}

void registerProbeOperations(OperationTable& table) {
  table.add("CheckFFmpeg", {}, [](App&, const CallArgs&) { return json(CheckFFmpeg()); });
  table.add("GetFFmpegInfo", {}, [](App&, const CallArgs&) { return json(GetFFmpegInfo()); });
  table.add("DetectEncoders", {}, [](App&, const CallArgs&) { return encoderMapToJson(DetectEncoders()); });
}

}  // namespace corvane
