#include "ffcmd/probe.h"

#include <cstdlib>

#include "app/operations.h"
#include "base/text.h"
#include "app/records.h"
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

double leadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // strtod would also take "inf", "nan" and hex; only a decimal number counts.
  const char* p = begin;
  if (*p == '+' || *p == '-') ++p;
  if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) return 0;
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  return end == begin ? 0 : value;
}

bool parseVideoInfo(const std::string& probeJson, videoInfo& info, std::string& error) {
  info = videoInfo{};
  json doc = json::parse(probeJson, nullptr, false);
  if (doc.is_discarded()) {
    error = "invalid JSON from ffprobe";
    return false;
  }
  if (!doc.is_object()) {
    error = "ffprobe output is not a JSON object";
    return false;
  }
  auto format = doc.find("format");
  if (format != doc.end() && format->is_object()) {
    auto duration = format->find("duration");
    if (duration != format->end() && duration->is_string()) info.Duration = leadingNumber(duration->get<std::string>());
  }
  auto streams = doc.find("streams");
  if (streams != doc.end() && streams->is_array()) {
    for (const auto& stream : *streams) {
      if (!stream.is_object()) continue;
      auto type = stream.find("codec_type");
      if (type != stream.end() && type->is_string() && type->get<std::string>() == "subtitle") {
        info.HasSub = true;
        break;
      }
    }
  }
  return true;
}

bool getVideoInfo(const std::string& path, videoInfo& info, std::string& error) {
  auto result =
      platform::run({"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", path}, {}},
                    platform::Capture::Stdout);
  if (!result.succeeded()) {
    error = result.errorText();
    return false;
  }
  return parseVideoInfo(result.output, info, error);
}

void registerProbeOperations(OperationTable& table) {
  table.add("CheckFFmpeg", {}, [](App&, const CallArgs&) { return json(CheckFFmpeg()); });
  table.add("GetFFmpegInfo", {}, [](App&, const CallArgs&) { return json(GetFFmpegInfo()); });
  table.add("DetectEncoders", {}, [](App&, const CallArgs&) { return encoderMapToJson(DetectEncoders()); });
}

}  // namespace corvane
