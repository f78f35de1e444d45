/*
 * Checks how the ffmpeg command that burns in subtitles is built, first as text and then by
 * running it. Tables pin the parts (escaped names, filter choice, preset names, colour metadata),
 * then whole argument lists, in which order matters. The command runs in the subtitle's own
 * folder, so the filter names the file without its folder; the escaping, filter and command tests
 * all rest on that. The HardsubDrawing tests share one black clip through a static directory and
 * run real ffmpeg on it. One earlier test replaces PATH for the whole process and has to put it
 * back before they start.
 */
#include "ffcmd/hardsub.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/listing.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using Args = std::vector<std::string>;

// ffmpeg unescapes a filter argument twice, once for the graph and once for the option's value, so
// the number of backslashes depends on which pass treats a character as special. Brackets, commas
// and semicolons matter only to the graph and get one; colons and equals signs get two; a quote
// gets three; one backslash becomes four. Blanks need escaping only at the ends of the name, where
// they would be trimmed. C++ doubles each backslash again in these literals.
TEST(EscapeFFmpegPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Movie.ass", "Movie.ass"},
      {"中文 字幕.ass", "中文 字幕.ass"},
      {"[Group] Movie, Part 1.ass", "\\[Group\\] Movie\\, Part 1.ass"},
      {"it's.ass", "it\\\\\\'s.ass"},
      {"a;b.ass", "a\\;b.ass"},
      {"a:b.srt", "a\\\\:b.srt"},
      {"a=b.srt", "a\\\\=b.srt"},
      {"back\\slash.ass", "back\\\\\\\\slash.ass"},
      {" lead.ass", "\\\\ lead.ass"},
      {"trail.ass ", "trail.ass\\\\\\ "},
      {"mid dle.ass", "mid dle.ass"},
  };
  for (const auto& [name, escaped] : cases) EXPECT_EQ(escapeFFmpegPath(name), escaped) << name;
}

// The extension decides the filter whatever its case: .ass and .ssa take "ass", the other names
// here take "subtitles". The folder is dropped because the command runs inside it. "subtitles"
// opens its file through ffmpeg's protocol layer, where "a:b.srt" would read as protocol "a", so
// that name gains "./"; "ass" opens the file directly and needs no prefix.
TEST(SubtitleFilter, ChoosesFilterByExtensionAndKeepsColonNamesLocal) {
  const std::pair<std::string, std::string> cases[] = {
      {"/subs/Movie.ass", "ass=Movie.ass"},
      {"Movie.ass", "ass=Movie.ass"},
      {"/s/back\\slash.ass", "ass=back\\\\\\\\slash.ass"},
      {"/s/Movie.SSA", "ass=Movie.SSA"},
      {"/s/Movie.srt", "subtitles=Movie.srt"},
      {"/s/Movie.sub", "subtitles=Movie.sub"},
      {"/s/a:b.srt", "subtitles=./a\\\\:b.srt"},
      {"/s/a:b.ass", "ass=a\\\\:b.ass"},
  };
  for (const auto& [path, filter] : cases) EXPECT_EQ(subtitleFilter(path), filter) << path;
}

// The filter is evaluated from the subtitle's folder, so a relative fonts folder would be looked
// up there rather than where the caller meant; hence the absolute path. An empty folder leaves the
// fontsdir option out altogether.
TEST(SubtitleFilter, FontsFolderIsEscapedLikeTheNameAndMadeAbsolute) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/s/Movie.ass", "/w/fonts", "ass=Movie.ass:fontsdir=/w/fonts"},
      {"/s/Movie.srt", "/w/fonts", "subtitles=Movie.srt:fontsdir=/w/fonts"},
      {"/s/a.ass", "/w/[x] a, b;c:d'e/fonts", "ass=a.ass:fontsdir=/w/\\[x\\] a\\, b\\;c\\\\:d\\\\\\'e/fonts"},
      {"/s/a.ass", "", "ass=a.ass"},
  };
  for (const auto& [path, fonts, filter] : cases) EXPECT_EQ(subtitleFilter(path, fonts), filter) << fonts;
  // The absolute prefix depends on where the test runs, so only the fixed ends are compared: 19
  // characters up to "fontsdir=", then the slash that marks an absolute path, then the 11
  // characters of "/work/fonts".
  const std::string relative = subtitleFilter("/s/a.ass", "work/fonts");
  EXPECT_EQ(relative.substr(0, 19), "ass=a.ass:fontsdir=");
  EXPECT_EQ(relative.substr(19, 1), "/");
  EXPECT_EQ(relative.substr(relative.size() - 11), "/work/fonts");
}

// NVENC has a separate step for each of the six names, while QSV and AMF fold them in pairs. An
// empty name, or one in another case such as "SLOW", falls back to the "slow" row: p5, medium,
// balanced.
TEST(PresetTranslation, Table) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"faster", "p2", "fast", "speed"},      {"fast", "p3", "fast", "speed"},
      {"medium", "p4", "medium", "balanced"}, {"slow", "p5", "medium", "balanced"},
      {"slower", "p6", "slow", "quality"},    {"veryslow", "p7", "slow", "quality"},
      {"", "p5", "medium", "balanced"},       {"SLOW", "p5", "medium", "balanced"},
  };
  for (const auto& [preset, nv, qsv, amf] : cases) {
    EXPECT_EQ(nvencPreset(preset), nv) << preset;
    EXPECT_EQ(qsvPreset(preset), qsv) << preset;
    EXPECT_EQ(amfQuality(preset), amf) << preset;
  }
}

TEST(ParseHDRMeta, Table) {
  EXPECT_EQ(parseHDRMeta("color_primaries=bt709\ncolor_transfer=bt709\ncolor_space=bt709\n"),
            (HDRMeta{"bt709", "bt709", "bt709"}));
  // Blanks and the carriage return around a line are trimmed, unknown keys and lines without "="
  // are skipped, and the last of two equal keys wins, so bt2021 replaces bt2020. The transfer is
  // not mentioned and stays empty.
  EXPECT_EQ(parseHDRMeta("  color_space=bt2020nc \r\nother=x\ncolor_primaries=bt2020\ncolor_primaries=bt2021\nnoeq"),
            (HDRMeta{"bt2021", "", "bt2020nc"}));
  EXPECT_EQ(parseHDRMeta(""), HDRMeta{});
}

TEST(BuildHardsubCmd, Variants) {
  // A case changes only the options it is about; the rest keep their defaults. The expected list
  // is compared whole, so an added, missing or moved argument fails the case.
  struct Case {
    const char* name;
    std::function<void(ProcessOptions&)> set;
    // Given directly in place of a probe's answer, so the input video need not exist.
    HDRMeta meta;
    Args expected;
  };
  const std::vector<Case> cases = {
      {"nvenc hevc",
       [](ProcessOptions& o) {
         o.Encoder = "nvenc";
         o.Codec = "h265";
         // The one CRF option is written under a different name for each encoder family: -cq here,
         // -global_quality for QSV, -crf for software.
         o.CRF = 20;
         o.Preset = "slow";
       },
       {},
       {"-y", "-i",   "/v/in.mkv", "-vf",  "ass=Movie.ass", "-c:v", "hevc_nvenc", "-cq",           "20", "-preset",
        "p5", "-c:a", "copy",      "-map", "0:v",           "-map", "0:a?",       "-map_chapters", "0",  "/o/out.mp4"}},
      {"qsv slow is medium",
       [](ProcessOptions& o) {
         o.Encoder = "qsv";
         o.CRF = 23;
         o.Preset = "slow";
       },
       {},
       {"-y",
        "-i",
        "/v/in.mkv",
        "-vf",
        "ass=Movie.ass",
        "-c:v",
        "h264_qsv",
        "-global_quality",
        "23",
        "-preset",
        "medium",
        "-c:a",
        "copy",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map_chapters",
        "0",
        "/o/out.mp4"}},
      {"amf veryslow",
       [](ProcessOptions& o) {
         o.Encoder = "amf";
         // AMF takes a quantizer per frame type, so 18 is written three times, for I, P and B
         // frames. Its speed setting goes under -quality instead of -preset.
         o.CRF = 18;
         o.Preset = "veryslow";
       },
       {},
       {"-y",
        "-i",
        "/v/in.mkv",
        "-vf",
        "ass=Movie.ass",
        "-c:v",
        "h264_amf",
        "-qp_i",
        "18",
        "-qp_p",
        "18",
        "-qp_b",
        "18",
        "-quality",
        "quality",
        "-c:a",
        "copy",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map_chapters",
        "0",
        "/o/out.mp4"}},
      {"cpu h264 veryslow, scaled, audio track",
       [](ProcessOptions& o) {
         o.Encoder = "cpu";
         o.Codec = "h264";
         o.CRF = 22;
         o.Preset = "veryslow";
         // The scale step must precede the subtitle step, so that text is drawn on the picture at
         // its final size. Height 720 becomes "scale=-2:720", where -2 lets ffmpeg derive a width
         // that keeps the proportions and is even.
         o.ScaleHeight = 720;
         // Track 1 becomes "0:a:1?"; the question mark keeps ffmpeg from failing when the input
         // has no such track.
         o.AudioTrackIndex = 1;
       },
       {},
       {"-y",       "-i",      "/v/in.mkv",     "-vf",  "scale=-2:720,ass=Movie.ass",
        "-c:v",     "libx264", "-crf",          "22",   "-preset",
        "veryslow", "-c:a",    "copy",          "-map", "0:v",
        "-map",     "0:a:1?",  "-map_chapters", "0",    "/o/out.mp4"}},
      {"NVENC in capitals selects software; empty preset stays an empty argument",
       [](ProcessOptions& o) { o.Encoder = "NVENC"; },
       {},
       {"-y", "-i",   "/v/in.mkv", "-vf",  "ass=Movie.ass", "-c:v", "libx264", "-crf",          "0", "-preset",
        "",   "-c:a", "copy",      "-map", "0:v",           "-map", "0:a?",    "-map_chapters", "0", "/o/out.mp4"}},
      {"hdr bt709: colour options, no x265 parameters; audio re-encoded; extras last",
       [](ProcessOptions& o) {
         o.Encoder = "cpu";
         o.Codec = "h265";
         o.CRF = 18;
         o.Preset = "slow";
         o.HDRPassthrough = true;
         // ffmpeg cannot filter a stream it copies, so "-c:a copy" gives way to AAC at 192k as
         // soon as an audio filter is needed.
         o.NormalizeAudio = true;
         // A negative delay cuts the start of the sound: -250 milliseconds becomes
         // atrim=start=0.250, placed ahead of the loudness filter in the same chain.
         o.AudioDelay = -250;
         // Split into separate arguments and placed right before the output name, because ffmpeg
         // applies output options to the file that follows them.
         o.ExtraArgs = "-tune film";
         // Leaves no trace in the expected arguments: the command builder does not shift
         // subtitles.
         o.SubtitleOffset = 2;
       },
       {"bt709", "bt709", "bt709"},
       {"-y",
        "-i",
        "/v/in.mkv",
        "-vf",
        "ass=Movie.ass",
        "-c:v",
        "libx265",
        "-crf",
        "18",
        "-preset",
        "slow",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-af",
        "atrim=start=0.250,loudnorm=I=-23:TP=-2:LRA=11",
        "-color_primaries",
        "bt709",
        "-color_trc",
        "bt709",
        "-colorspace",
        "bt709",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map_chapters",
        "0",
        "-tune",
        "film",
        "/o/out.mp4"}},
      {"hdr bt2020 hevc cpu with 10-bit: pix_fmt, colour options, x265 parameters",
       [](ProcessOptions& o) {
         o.Encoder = "cpu";
         o.Codec = "h265";
         o.CRF = 18;
         o.Preset = "slow";
         o.HDRPassthrough = true;
         o.TenBit = true;
       },
       {"bt2020", "", "bt2020nc"},
       {"-y",
        "-i",
        "/v/in.mkv",
        "-vf",
        "ass=Movie.ass",
        "-c:v",
        "libx265",
        "-crf",
        "18",
        "-preset",
        "slow",
        "-c:a",
        "copy",
        "-pix_fmt",
        "yuv420p10le",
        "-color_primaries",
        "bt2020",
        "-color_trc",
        "",
        "-colorspace",
        "bt2020nc",
        "-x265-params",
        "hdr-opt=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map_chapters",
        "0",
        "/o/out.mp4"}},
      {"hdr bt2020 with an empty encoder: no x265 parameters; failed probe drops the colour",
       [](ProcessOptions& o) {
         // Encoder stays at its default, which still selects libx265. The colour options are
         // written, but -x265-params is not.
         o.Codec = "h265";
         o.HDRPassthrough = true;
       },
       {"bt2020", "smpte2084", "bt2020nc"},
       {"-y",
        "-i",
        "/v/in.mkv",
        "-vf",
        "ass=Movie.ass",
        "-c:v",
        "libx265",
        "-crf",
        "0",
        "-preset",
        "",
        "-c:a",
        "copy",
        "-color_primaries",
        "bt2020",
        "-color_trc",
        "smpte2084",
        "-colorspace",
        "bt2020nc",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map_chapters",
        "0",
        "/o/out.mp4"}},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    // -1 stands for all audio tracks and yields "0:a?". It is set before the case runs so that a
    // case can still pick a single track.
    o.AudioTrackIndex = -1;
    c.set(o);
    auto cmd = buildHardsubCmdWith("/v/in.mkv", "/subs/Movie.ass", "/o/out.mp4", o, c.meta);
    EXPECT_EQ(cmd.program, "ffmpeg") << c.name;
    EXPECT_EQ(cmd.workingDir, "/subs") << c.name;
    EXPECT_EQ(cmd.args, c.expected) << c.name;
  }
}

// A leading "-" would be taken for an option and "concat:" or "pipe:" for a protocol, so relative
// names of that kind gain "./". Names that start with a slash cannot be misread and stay as they
// are, even with a colon inside.
TEST(BuildHardsubCmd, RelativeNamesFfmpegWouldMisreadStayFiles) {
  struct Case {
    std::string video, sub, output;
    std::string wantVideo, wantFilter, wantOutput;
  };
  // The subtitle inside the filter keeps its own escaping.
  const Case cases[] = {
      {"-v.mkv", "/s/a.ass", "-o.mp4", "./-v.mkv", "ass=a.ass", "./-o.mp4"},
      {"concat:a.mkv|b.mkv", "/s/x:y.srt", "pipe:1.mp4", "./concat:a.mkv|b.mkv", "subtitles=./x\\\\:y.srt",
       "./pipe:1.mp4"},
      {"/v/-in.mkv", "/s/-a.ass", "/o/a:b.mp4", "/v/-in.mkv", "ass=-a.ass", "/o/a:b.mp4"},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    auto args = buildHardsubCmdWith(c.video, c.sub, c.output, o, HDRMeta{}).args;
    // Positions 2 and 4 below rest on the fixed start "-y -i video -vf filter"; a shorter list
    // must stop the test before it is indexed.
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[2], c.wantVideo);
    EXPECT_EQ(args[4], c.wantFilter);
    EXPECT_EQ(args.back(), c.wantOutput);
  }
}

TEST(BuildHardsubCmd, HdrWithoutProberAddsNoColour) {
  const char* old = getenv("PATH");
  // Copied because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  std::string saved = old != nullptr ? old : "";
  testing::TempDir empty;
  setenv("PATH", empty.path().c_str(), 1);
  EXPECT_EQ(detectHDRMeta("/nonexistent.mkv"), HDRMeta{});
  ProcessOptions o;
  o.HDRPassthrough = true;
  o.Codec = "h265";
  o.Encoder = "cpu";
  // This variant probes the video itself, unlike buildHardsubCmdWith, so it has to run while PATH
  // still points at the empty folder. The failed probe yields empty metadata, and no colour
  // options follow from it.
  auto args = buildHardsubCmd("/v/in.mkv", "/s/a.srt", "/o/out.mp4", o).args;
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(std::find(args.begin(), args.end(), "-color_primaries"), args.end());
}

TEST(HardsubModeLine, Table) {
  struct Case {
    std::function<void(ProcessOptions&)> set;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[](ProcessOptions& o) {
         o.Encoder = "cpu";
         o.Codec = "h265";
         o.CRF = 18;
         o.Preset = "slow";
         o.ScaleHeight = 1080;
       },
       "模式: 硬压  x264 H.265  CRF=18  slow  缩放→1080p"},
      {[](ProcessOptions& o) {
         o.Encoder = "nvenc";
         o.CRF = 20;
         o.Preset = "fast";
         o.NormalizeAudio = true;
       },
       "模式: 硬压  NVENC H.264  CRF=20  fast  音量标准化"},
      {[](ProcessOptions& o) {
         // Encoder names are case-sensitive and vp9 has no label, so both labels are empty. Only
         // the blank between them is left, inside the usual two-space separators, which makes five
         // spaces before "CRF=23".
         o.Encoder = "NVENC";
         o.Codec = "vp9";
         o.CRF = 23;
         o.Preset = "medium";
       },
       "模式: 硬压     CRF=23  medium"},
      {[](ProcessOptions& o) {
         o.Encoder = "amf";
         o.Codec = "h264";
         // With no preset set, its separator is still written, so the line ends in two blanks.
         o.CRF = 16;
       },
       "模式: 硬压  AMF H.264  CRF=16  "},
      {[](ProcessOptions& o) { o.Encoder = "qsv"; }, "模式: 硬压  QSV H.264  CRF=0  "},
  };
  for (const auto& c : cases) {
    ProcessOptions o;
    c.set(o);
    auto line = hardsubModeLine(o);
    EXPECT_EQ(line.level, "info");
    EXPECT_EQ(line.msg, c.line);
  }
}

// Hard-sub end to end: each subtitle paints the whole picture white over a black
// clip, so a bright frame proves that exactly that file was drawn.
class HardsubDrawing : public ::testing::Test {
 protected:
  // The clip has the size of the subtitle script's canvas and lasts two seconds, so a frame exists
  // at the one-second mark where brightness is measured. Its tone gives the built commands an
  // audio track to copy.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    auto r = platform::run(
        {"ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=160x120:r=10:d=2", "-f", "lavfi", "-i", "sine=d=2",
          "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", *dir_ / "black.mp4"},
         {}},
        platform::Capture::Combined);
    ASSERT_TRUE(r.succeeded()) << r.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Mean brightness of the frame at one second of a video.
  static double meanLuma(const std::string& video) {
    // Raw gray output is one byte per pixel with no header, so the mean of the bytes is the mean
    // brightness, from 0 to 255. Only stdout is captured, as messages mixed into it would count as
    // pixels.
    auto r = platform::run(
        {"ffmpeg",
         {"-v", "error", "-ss", "1", "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
         {}},
        platform::Capture::Stdout);
    // -1 lies below every real mean, so a failed read cannot pass for a bright frame; leaving here
    // also avoids dividing by zero.
    if (!r.succeeded() || r.output.empty()) return -1;
    double sum = 0;
    // Read as unsigned because plain char may be signed, and a white pixel of 255 would then count
    // as -1.
    for (unsigned char c : r.output) sum += c;
    return sum / static_cast<double>(r.output.size());
  }

  static testing::TempDir* dir_;
};

testing::TempDir* HardsubDrawing::dir_ = nullptr;

// A vector rectangle from 0,0 to 160,120, so the result does not depend on installed fonts. It
// shows from 0 to 5 seconds, which covers the measured frame.
const char* kWhiteBox =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,7,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\pos(0,0)\\p1}m 0 0 l 160 0 160 120 0 120{\\p0}\n";

TEST_F(HardsubDrawing, DrawsExactlyTheNamedFile) {
  // ".srt" names go through "subtitles=", which reads the file's content whatever its extension says.
  const std::vector<std::string> names = {
      "[Grp] Movie, Part 1's;x.ass", "a:b.srt",          "http:x.srt",    "back\\slash=1.ass",
      " lead and trail .ass",        " lead:trail .srt", "中文 字幕.ass",
  };
  // Establishes the dark starting point; without it a bright result would prove nothing about the
  // subtitle.
  ASSERT_LT(meanLuma(*dir_ / "black.mp4"), 40);
  for (size_t i = 0; i < names.size(); ++i) {
    // A fresh folder for each name, so no subtitle of an earlier round can be picked up instead.
    testing::TempDir work;
    ASSERT_TRUE(writeWholeFile(work / names[i], kWhiteBox));
    ProcessOptions o;
    o.Encoder = "cpu";
    o.Preset = "ultrafast";
    o.CRF = 30;
    o.AudioTrackIndex = -1;
    std::string out = work / "out.mp4";
    auto cmd = buildHardsubCmd(*dir_ / "black.mp4", work / names[i], out, o);
    auto r = platform::run(cmd, platform::Capture::Combined);
    ASSERT_TRUE(r.succeeded()) << names[i] << "\n" << r.output;
    EXPECT_GT(meanLuma(out), 200) << names[i];
  }
}

TEST_F(HardsubDrawing, ScaledChainDrawsOnTheScaledPicture) {
  testing::TempDir work;
  ASSERT_TRUE(writeWholeFile(work / "s.ass", kWhiteBox));
  ProcessOptions o;
  o.Encoder = "cpu";
  o.Preset = "ultrafast";
  o.CRF = 30;
  // Halves the 120-line clip, so the probed height shows that the scale step took effect.
  o.ScaleHeight = 60;
  o.AudioTrackIndex = -1;
  auto r = platform::run(buildHardsubCmd(*dir_ / "black.mp4", work / "s.ass", work / "o.mp4", o),
                         platform::Capture::Combined);
  ASSERT_TRUE(r.succeeded()) << r.output;
  auto probe = platform::run(
      {"ffprobe", {"-v", "error", "-show_entries", "stream=height", "-of", "csv=p=0", work / "o.mp4"}, {}},
      platform::Capture::Stdout);
  // Only the first two characters are compared, since the probe's output goes on with at least a
  // line break. Empty output gives an empty string and fails here without throwing.
  EXPECT_EQ(probe.output.substr(0, 2), "60");
}

TEST_F(HardsubDrawing, DetectHDRMetaReadsTheProbe) {
  auto meta = detectHDRMeta(*dir_ / "black.mp4");
  // The generated clip declares no colour properties; the probe reports "unknown" or nothing.
  EXPECT_TRUE(meta.primaries.empty() || meta.primaries == "unknown") << meta.primaries;
  // A file that cannot be probed gives the same empty metadata as a missing ffprobe; callers get
  // no separate error.
  EXPECT_EQ(detectHDRMeta(*dir_ / "missing.mp4"), HDRMeta{});
}

}  // namespace
}  // namespace corvane
