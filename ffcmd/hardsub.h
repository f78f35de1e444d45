#pragma once

#include <string>
#include <string_view>

#include "app/records.h"
#include "ffcmd/softmux.h"
#include "platform/process.h"

// The hard-sub command: the picture re-encoded with the subtitle drawn into it.
namespace corvane {

struct HDRMeta {
  std::string primaries;
  std::string transfer;
  std::string space;

  bool operator==(const HDRMeta&) const = default;
};

// A file name made safe as a filter option value inside a filter chain: escaped for
// the option parser, then for the chain parser, so every byte stands for itself.
std::string escapeFFmpegPath(std::string_view name);
// The subtitle filter for a subtitle path: "ass=" or "subtitles=" with the escaped
// bare name, which the encoder opens in the subtitle's folder; with a fonts folder,
// ":fontsdir=" and that folder, escaped alike, so the renderer draws with its fonts.
std::string subtitleFilter(const std::string& subtitlePath, const std::string& fontsDir = {});

// The source's colour properties by ffprobe; all empty when the probe fails.
HDRMeta detectHDRMeta(const std::string& video);
// The parsing half of the probe.
HDRMeta parseHDRMeta(const std::string& probeOutput);

// Hardware preset names for a speed preset.
std::string nvencPreset(const std::string& preset);
std::string qsvPreset(const std::string& preset);
std::string amfQuality(const std::string& preset);

// The prepared ffmpeg process, running in the subtitle's folder. Probes the colour
// properties when HDRPassthrough is set; checks nothing. fontsDir (may be empty) is the
// folder of fonts the burn filter is given.
platform::Command buildHardsubCmd(const std::string& video, const std::string& subtitle, const std::string& output,
                                  ProcessOptions options, const std::string& fontsDir = {});
// Same, with the colour properties already known (for tests).
platform::Command buildHardsubCmdWith(const std::string& video, const std::string& subtitle, const std::string& output,
                                      const ProcessOptions& options, const HDRMeta& meta,
                                      const std::string& fontsDir = {});

// The "模式: 硬压 ..." line.
LogLine hardsubModeLine(const ProcessOptions& options);

}  // namespace corvane
