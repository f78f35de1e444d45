#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "platform/process.h"
#include "ffcmd/probereport.h"

// Asking ffmpeg and ffprobe about themselves and about a video.
namespace corvane {

class OperationTable;

inline constexpr const char* kFFmpegUnavailable = "FFmpeg 不可用，请先安装并添加到 PATH";

struct videoInfo {
  double Duration = 0;  // seconds; 0 when the probe gives none
  bool HasSub = false;
};

bool CheckFFmpeg();
std::string GetFFmpegInfo();
// The eight encoder names, in their fixed order, with their availability: listed by
// ffmpeg, and for a hardware encoder also able to encode a few frames here (checked in
// parallel, each given 2.5 s).
std::vector<std::pair<std::string, bool>> DetectEncoders();
// The few-frame encode that tells whether a listed encoder really runs.
platform::Command encoderCheckCommand(const std::string& encoder);

// Probes duration and subtitle streams. False with the reason in *error on failure.
bool getVideoInfo(const std::string& path, videoInfo& info, std::string* error);


// The parsing halves of the probes, for tests.
std::string firstVersionLine(const std::string& versionOutput);
std::vector<std::pair<std::string, bool>> encodersFromList(const std::string& encoderList);
bool parseVideoInfo(const std::string& probeJson, videoInfo& info, std::string* error);

// CheckFFmpeg, GetFFmpegInfo, DetectEncoders.
void registerProbeOperations(OperationTable& table);

}  // namespace corvane
