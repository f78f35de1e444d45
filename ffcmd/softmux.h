#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pathgate.h"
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

// A font file attached to an MKV output, under the name players will see.
struct FontAttachment {
  std::string path;
  std::string name;      // attachment file name, unique within the output
  std::string mimeType;  // from the file's real format: "font/ttf", "font/otf", "font/collection"

  bool operator==(const FontAttachment&) const = default;
};

// The fonts of one soft mux.
struct SoftMuxFonts {
  std::vector<FontAttachment> files;
  // Attachment streams of the source that KeepOriginalSubs keeps: they come first
  // among the output's attachments, so the attached files are numbered after them.
  size_t keptAttachments = 0;
};

// Language code (never empty) and display title (may be empty) from a subtitle's name.
std::pair<std::string, std::string> detectSubLang(const std::string& path);

// The prepared ffmpeg process; nothing is started or checked. ffmpeg reads the
// subtitles from inputs when given (UTF-8 copies, one per subtitle); their tags still
// come from the subtitles' own names. With an MKV output and EmbedFonts, fonts are
// attached: the given ones, or, when fonts is null, every font file of the video's folder.
// KeepOriginalSubs with an MKV output also keeps the source's attachments.
platform::Command buildSoftMuxCmd(const std::string& video, const std::vector<std::string>& subtitles,
                                  const std::string& output, ProcessOptions options,
                                  const std::vector<std::string>& inputs = {}, const SoftMuxFonts* fonts = nullptr);

// The hints and the mode line logged before the command is built, in order. The font
// piece counts the given fonts, or, when fonts is null, the font files of the folder.
std::vector<LogLine> softMuxModeLines(const ProcessOptions& options, const std::string& video,
                                      const std::vector<std::string>& subtitles, const SoftMuxFonts* fonts = nullptr);

// The MIME type of a font file by its extension (".otf", ".ttc", else TrueType).
std::string fontMimeTypeOfName(const std::string& path);

// The hint logged when fonts are to be embedded and none are found.
inline constexpr std::string_view kNoFontsHint = "未在输入目录找到字体文件（.ttf/.otf/.ttc），已跳过嵌入";

// The hint logged when fonts are to be embedded in an MP4 output, which cannot carry them.
inline constexpr std::string_view kMp4NoFontsHint = "提示：MP4 不能附带字体，已跳过嵌入，字幕将以播放设备上的字体显示";

// The font files of a folder and of its subfolders named "fonts" in any case (as
// releases ship them), in listing order; only what the rights admit.
std::vector<std::string> findFontFiles(const std::string& folder, const CallRights& rights = unconfinedRights());

// "Format", or "mp4" when it is empty.
std::string outputFormat(const ProcessOptions& options);

// Audio handling shared by both commands: "-c:a" and what follows it, and the map.
std::vector<std::string> audioCodecArgs(const ProcessOptions& options);
std::string audioFilterChain(const ProcessOptions& options);
std::string audioMap(const ProcessOptions& options);

}  // namespace corvane
