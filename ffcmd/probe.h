#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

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
// The eight encoder names, in their fixed order, with their availability.
std::vector<std::pair<std::string, bool>> DetectEncoders();

// Probes duration and subtitle streams. False with the error text on failure.
bool getVideoInfo(const std::string& path, videoInfo& info, std::string& error);

// The parsing halves of the probes, for tests.
std::string firstVersionLine(const std::string& versionOutput);
std::vector<std::pair<std::string, bool>> encodersFromList(const std::string& encoderList);
bool parseVideoInfo(const std::string& probeJson, videoInfo& info, std::string& error);
// Reads a decimal number from the start of a text (blanks skipped); 0 when none.
double leadingNumber(const std::string& text);

// CheckFFmpeg, GetFFmpegInfo, DetectEncoders.
void registerProbeOperations(OperationTable& table);

}  // namespace corvane
