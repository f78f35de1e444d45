#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/records.h"
#include "platform/process.h"

// The soft-mux command: streams copied into a new container with the subtitle
// files added as tagged tracks.
namespace corvane {

// One line for the log: level word and message.
struct LogLine {
  std::string level;
  std::string msg;

  bool operator==(const LogLine&) const = default;
};

// Language code (never empty) and display title (may be empty) from a subtitle's name.
std::pair<std::string, std::string> detectSubLang(const std::string& path);

// The prepared ffmpeg process; nothing is started or checked. ffmpeg reads the
// subtitles from inputs when given (UTF-8 copies, one per subtitle); their tags still
// come from the subtitles' own names.
platform::Command buildSoftMuxCmd(const std::string& video, const std::vector<std::string>& subtitles,
                                  const std::string& output, ProcessOptions options,
                                  const std::vector<std::string>& inputs = {});

// The hints and the mode line logged before the command is built, in order.
std::vector<LogLine> softMuxModeLines(const ProcessOptions& options, const std::string& video,
                                      const std::vector<std::string>& subtitles);

// The hint logged when fonts are to be embedded and none are found.
inline constexpr std::string_view kNoFontsHint = "未在输入目录找到字体文件（.ttf/.otf/.ttc），已跳过嵌入";

// The font files of a folder and of its subfolders named "fonts" in any case (as
// releases ship them), in listing order.
std::vector<std::string> findFontFiles(const std::string& folder);

// "Format", or "mp4" when it is empty.
std::string outputFormat(const ProcessOptions& options);

// Audio handling shared by both commands: "-c:a" and what follows it, and the map.
std::vector<std::string> audioCodecArgs(const ProcessOptions& options);
std::string audioFilterChain(const ProcessOptions& options);
std::string audioMap(const ProcessOptions& options);

}  // namespace corvane
