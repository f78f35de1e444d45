/*
 * Turns a video, a subtitle and the chosen options into one ffmpeg command that burns the subtitle
 * into the picture, and words the log line for that mode. buildHardsubCmd gathers the colour data
 * when asked, then hands over to buildHardsubCmdWith, which joins filter, encoder, audio, colour
 * and stream arguments in a fixed order. The filter names the subtitle without its folder, so the
 * filter text and the command's working folder depend on each other and must change together.
 */
#include "ffcmd/hardsub.h"

#include <cstdio>

#include "app/listing.h"
#include "base/printf.h"
#include "base/text.h"
#include "ffcmd/shellargs.h"
#include "subtitle/format.h"

namespace corvane {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One level of the encoder's quoting: a backslash before every special byte, and
// before blanks at either end, which its tokenizer would otherwise trim.
std::string escapeLevel(std::string_view text, std::string_view specials) {
  // first and last bound the text between the outer blanks. In a text of blanks only, first
  // reaches the end, so every byte counts as an edge blank and is escaped.
  size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && isBlank(text[last - 1])) --last;
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool edgeBlank = isBlank(c) && (i < first || i >= last);
    // Backslash and quote are special at both levels, so they are tested here and not left to the
    // caller's list.
    if (edgeBlank || c == '\\' || c == '\'' || specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The inner level must run first, as the chain parser strips its layer before the option parser
// sees the rest. For example, "a:b" becomes "a\:b" and then "a\\:b", while "a,b" passes the inner
// level unchanged and ends as "a\,b".
std::string escapeFFmpegPath(std::string_view name) {
  // Inner level: the filter's option parser splits at ":" and takes "key=" for a key.
  // Outer level: the chain parser ends the arguments at "[", "]", "," and ";".
  return escapeLevel(escapeLevel(name, ":="), "[],;");
}

std::string subtitleFilter(const std::string& subtitlePath, const std::string& fontsDir) {
  std::string name = baseName(subtitlePath);
  // The reader is picked from the full path, before the name gets a prefix.
  const std::string_view filter = subtitleReaderFor(subtitlePath).burnFilter;
  // "subtitles" opens the name through the protocol layer, which would take the text
  // before a ":" for a protocol; a leading "./" keeps it a local file.
  if (filter == "subtitles" && name.find(':') != std::string::npos) name = "./" + name;
  std::string out = std::string(filter) + "=" + escapeFFmpegPath(name);
  // The filter runs in the subtitle's folder: a relative fonts folder would mean another one.
  if (!fontsDir.empty()) out += ":fontsdir=" + escapeFFmpegPath(absolutePath(fontsDir));
  return out;
}

HDRMeta parseHDRMeta(const std::string& probeOutput) {
  HDRMeta meta;
  size_t start = 0;
  // "<=" lets an empty output, or the empty rest after a final newline, pass through once as a
  // line without "="; the break below then ends the loop.
  while (start <= probeOutput.size()) {
    size_t nl = probeOutput.find('\n', start);
    std::string line(trimAscii(probeOutput.substr(start, nl == std::string::npos ? std::string::npos : nl - start)));
    // Only the first "=" splits, so a value may hold more of them. Other keys are ignored, and if
    // a key comes twice the later value stays.
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      if (key == "color_primaries") meta.primaries = value;
      if (key == "color_transfer") meta.transfer = value;
      if (key == "color_space") meta.space = value;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return meta;
}

HDRMeta detectHDRMeta(const std::string& video) {
  // Only stdout is captured, so messages on stderr can't mix with the key=value lines. The wrapper
  // option drops the section marks around them, and v:0 limits the answer to the first video
  // stream.
  auto result =
      platform::run({"ffprobe",
                     {"-v", "quiet", "-select_streams", "v:0", "-show_entries",
                      "stream=color_primaries,color_transfer,color_space", "-of", "default=noprint_wrappers=1",
                      mediaPathArg(video)},
                     {}},
                    platform::Capture::Stdout);
  if (!result.succeeded()) return {};
  return parseHDRMeta(result.output);
}

// The six names map in order to p2 through p7. Any other name, an empty one included, gets p5, the
// same as "slow".
std::string nvencPreset(const std::string& preset) {
  if (preset == "faster") return "p2";
  if (preset == "fast") return "p3";
  if (preset == "medium") return "p4";
  if (preset == "slow") return "p5";
  if (preset == "slower") return "p6";
  if (preset == "veryslow") return "p7";
  return "p5";
}

// Six speeds fold into three: "medium", "slow" and unknown names share the middle one.
std::string qsvPreset(const std::string& preset) {
  if (preset == "faster" || preset == "fast") return "fast";
  if (preset == "slower" || preset == "veryslow") return "slow";
  return "medium";
}

std::string amfQuality(const std::string& preset) {
  if (preset == "faster" || preset == "fast") return "speed";
  if (preset == "slower" || preset == "veryslow") return "quality";
  return "balanced";
}

platform::Command buildHardsubCmdWith(const std::string& video, const std::string& subtitle, const std::string& output,
                                      const ProcessOptions& options, const HDRMeta& meta, const std::string& fontsDir) {
  std::string chain = subtitleFilter(subtitle, fontsDir);
  // Scaling goes in front, so the subtitle is drawn at the final size and not resized with the
  // picture. Height 720 gives "scale=-2:720,ass=...", where -2 keeps the aspect ratio with an even
  // width. Zero or less leaves the size alone.
  if (options.ScaleHeight > 0) chain = formatText("scale=-2:%lld,", static_cast<long long>(options.ScaleHeight)) + chain;

  const bool hevc = options.Codec == "h265";
  const std::string q = std::to_string(options.CRF);
  // The file names pass the "./" rule; the subtitle inside the filter has its own escaping.
  std::vector<std::string> a = {"-y", "-i", mediaPathArg(video), "-vf", chain};
  if (options.Encoder == "nvenc") {
    a.insert(a.end(), {"-c:v", hevc ? "hevc_nvenc" : "h264_nvenc", "-cq", q, "-preset", nvencPreset(options.Preset)});
  } else if (options.Encoder == "qsv") {
    a.insert(a.end(),
             {"-c:v", hevc ? "hevc_qsv" : "h264_qsv", "-global_quality", q, "-preset", qsvPreset(options.Preset)});
  } else if (options.Encoder == "amf") {
    // The one quality number is given for I, P and B frames alike.
    a.insert(a.end(), {"-c:v", hevc ? "hevc_amf" : "h264_amf", "-qp_i", q, "-qp_p", q, "-qp_b", q, "-quality",
                       amfQuality(options.Preset)});
  } else {
    // Any encoder name not matched above ends here, with the preset passed on unmapped.
    a.insert(a.end(), {"-c:v", hevc ? "libx265" : "libx264", "-crf", q, "-preset", options.Preset});
  }
  auto audio = audioCodecArgs(options);
  a.insert(a.end(), audio.begin(), audio.end());
  if (options.TenBit) a.insert(a.end(), {"-pix_fmt", "yuv420p10le"});
  // Empty primaries mean that nothing was probed or the probe failed; the colour arguments are
  // then left out and the encode goes on without them.
  if (options.HDRPassthrough && !meta.primaries.empty()) {
    a.insert(a.end(), {"-color_primaries", meta.primaries, "-color_trc", meta.transfer, "-colorspace", meta.space});
    if (hevc && options.Encoder == "cpu" && meta.primaries == "bt2020") {
      a.insert(a.end(),
               {"-x265-params", "hdr-opt=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"});
    }
  }
  // Explicit maps switch off ffmpeg's own stream choice, so the source's subtitle tracks and
  // attachments are not carried over by these arguments.
  a.insert(a.end(), {"-map", "0:v", "-map", audioMap(options), "-map_chapters", "0"});
  if (!options.ExtraArgs.empty()) {
    // The user's arguments come after the built ones, so a repeated option such as -crf wins over
    // the earlier value. They must stay before the output name, since ffmpeg applies options to
    // the file that follows them.
    auto extra = parseShellArgs(options.ExtraArgs);
    a.insert(a.end(), extra.begin(), extra.end());
  }
  a.push_back(mediaPathArg(output));
  // The working folder is the subtitle's, which is where the bare name in the filter gets
  // resolved.
  return platform::Command{"ffmpeg", std::move(a), dirName(subtitle)};
}

platform::Command buildHardsubCmd(const std::string& video, const std::string& subtitle, const std::string& output,
                                  ProcessOptions options, const std::string& fontsDir) {
  HDRMeta meta;
  // The probe starts a process of its own, so it runs only when its result will be used.
  if (options.HDRPassthrough) meta = detectHDRMeta(video);
  return buildHardsubCmdWith(video, subtitle, output, options, meta, fontsDir);
}

// Shows the preset as the user chose it, not the hardware name it maps to. With nvenc, h265, CRF
// 20, "slow" and height 720 the text is "模式: 硬压  NVENC H.265  CRF=20  slow  缩放→720p".
LogLine hardsubModeLine(const ProcessOptions& options) {
  std::string encoder;
  if (options.Encoder == "nvenc") encoder = "NVENC";
  if (options.Encoder == "amf") encoder = "AMF";
  if (options.Encoder == "qsv") encoder = "QSV";
  if (options.Encoder == "cpu" || options.Encoder.empty()) encoder = "x264";
  std::string codec;
  if (options.Codec == "h265") codec = "H.265";
  if (options.Codec == "h264" || options.Codec.empty()) codec = "H.264";
  std::string extras;
  if (options.ScaleHeight > 0) extras += formatText("  缩放→%lldp", static_cast<long long>(options.ScaleHeight));
  if (options.NormalizeAudio) extras += "  音量标准化";
  return {"info", "模式: 硬压  " + encoder + " " + codec + "  CRF=" + std::to_string(options.CRF) + "  " +
                      options.Preset + extras};
}

}  // namespace corvane
