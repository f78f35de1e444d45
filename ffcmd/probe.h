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
// CheckFFmpeg answered from a check already made: while the "ffmpeg" the search path
// finds is the same file (path, inode, size, modification and change times) as the
// last one that ran, in this process or in an earlier one (remembered in the user's
// cache folder), it is not started again.
bool CheckFFmpegRemembered();
// The identity of the "ffmpeg" on the search path as that check compares it; empty
// when there is none.
std::string ffmpegStamp();
// Where the stamp of the last "ffmpeg" seen working is kept.
std::string ffmpegCheckRecordPath();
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
