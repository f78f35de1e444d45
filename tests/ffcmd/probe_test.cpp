/*
 * Checks how the output of ffmpeg and ffprobe is turned into facts: versions, available encoders,
 * durations and streams. The parsing tests feed fixed text and start no tool. RealTools runs the
 * installed tools on three clips made once for the suite and shared through a static directory.
 * The remaining tests point PATH at an empty folder or at a scripted ffmpeg. PATH belongs to the
 * whole process, so they save it, collect their results, restore it and only then assert, since an
 * assertion that returned early would leave later tests without tools.
 */
#include "ffcmd/probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "ffcmd/shellargs.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

// Splits like a much reduced shell. Only blanks and tabs separate; line breaks stay inside an
// argument. Quotes may open in the middle of a word and are removed, so ab'c d'e gives "abc de".
// An empty pair yields no argument, an unclosed quote runs to the end of the text, and a backslash
// is an ordinary character, which keeps Windows paths whole.
TEST(ParseShellArgs, Table) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"-crf 20", {"-crf", "20"}},
      {"-metadata title=\"My Video\" -map_metadata 0", {"-metadata", "title=My Video", "-map_metadata", "0"}},
      {"a  \tb", {"a", "b"}},
      {"ab'c d'e", {"abc de"}},
      {"a '' b", {"a", "b"}},
      {"-vf 'scale=1280:-2", {"-vf", "scale=1280:-2"}},
      {"D:\\fonts\\x.ttf", {"D:\\fonts\\x.ttf"}},
      {"'say \"hi\"' \"it's\"", {"say \"hi\"", "it's"}},
      {"a\nb\rc", {"a\nb\rc"}},
      {"标题=\"中文 名\"", {"标题=中文 名"}},
  };
  for (const auto& [text, args] : cases) EXPECT_EQ(parseShellArgs(text), args) << text;
}

// Takes the first line that is not blank and trims it, as the leading empty lines here show; empty
// input gives an empty string.
TEST(ProbeParsing, VersionLine) {
  EXPECT_EQ(firstVersionLine("\n\n  ffmpeg version 6.0 Copyright  \nbuilt with gcc\n"), "ffmpeg version 6.0 Copyright");
  EXPECT_EQ(firstVersionLine("only line"), "only line");
  EXPECT_EQ(firstVersionLine(""), "");
}

TEST(ProbeParsing, EncoderList) {
  std::string list =
      " V....D libx264              libx264 H.264\n"
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder\n"
      " V....D nothevc_qsv\n";
  auto flags = encodersFromList(list);
  // The result lists the same eight encoders whatever the text holds; what is not found is
  // reported as false instead of being left out.
  ASSERT_EQ(flags.size(), 8u);
  for (const auto& [name, available] : flags) {
    // Names must match as whole words: "nothevc_qsv" in the list does not make hevc_qsv available.
    EXPECT_EQ(available, name == "libx264" || name == "h264_nvenc") << name;
  }
}

// A duration counts only when it is a JSON string that starts with a number, so "N/A" and the bare
// number 12.5 both give 0. Streams must be an array; entries that are not objects are skipped, and
// one subtitle stream is enough. None of these oddities is a failure.
TEST(ProbeParsing, VideoInfo) {
  struct Case {
    const char* json;
    double duration;
    bool hasSub;
  };
  const Case cases[] = {
      {R"({"format":{"duration":"5400.123000"},"streams":[{"codec_type":"video"}]})", 5400.123, false},
      {R"({"format":{},"streams":[{"codec_type":"audio"},{"codec_type":"subtitle"}]})", 0, true},
      {R"({"format":{"duration":"N/A"}})", 0, false},
      {R"({"format":{"duration":12.5}})", 0, false},
      {R"({"format":"x","streams":{"codec_type":"subtitle"}})", 0, false},
      {R"({"streams":[1,"subtitle",{"codec_type":"subtitle"}]})", 0, true},
  };
  for (const auto& c : cases) {
    videoInfo info;
    std::string error;
    ASSERT_TRUE(parseVideoInfo(c.json, info, &error)) << c.json;
    EXPECT_DOUBLE_EQ(info.Duration, c.duration) << c.json;
    EXPECT_EQ(info.HasSub, c.hasSub) << c.json;
  }
  videoInfo info;
  std::string error;
  EXPECT_FALSE(parseVideoInfo("not json", info, &error));
  EXPECT_FALSE(error.empty());
  // Valid JSON whose top level is not an object is refused just like broken text.
  EXPECT_FALSE(parseVideoInfo("[1]", info, &error));
}

TEST(ProbeReport, MembersOfEveryKind) {
  // Filled beforehand to show that a successful read leaves the caller's error text alone.
  std::string error = "untouched";
  auto report = readProbeReport(R"({
    "format": {"duration": " 61.5abc"},
    "streams": [
      {"index": 0, "codec_type": "video", "codec_name": "h264", "width": 1920, "height": 1080.7},
      "not an object",
      {"index": "1", "codec_type": "audio", "tags": {"language": 7, "title": null}},
      {"codec_type": ["subtitle"], "codec_name": null, "width": "640", "tags": "not an object"},
      {"codec_type": "subtitle", "codec_name": {"a": 1}, "height": 1e300, "tags": {"language": "chi", "title": "Signs"}}
    ]})",
                                &error);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(report->durationText, " 61.5abc");
  // The text is kept exactly as reported while the number is taken from its start: the blank is
  // skipped and "abc" ignored, giving 61.5.
  EXPECT_DOUBLE_EQ(report->duration, 61.5);
  // The entry that is not an object is dropped, so five entries give four streams and a position
  // here can differ from the position in the JSON.
  ASSERT_EQ(report->streams.size(), 4u);

  const ProbeStream& video = report->streams[0];
  EXPECT_EQ(video.index, 0);
  EXPECT_EQ(video.codecType, "video");
  EXPECT_EQ(video.codecName, "h264");
  EXPECT_EQ(video.width, 1920);
  // Fractions are cut off, not rounded: 1080.7 becomes 1080.
  EXPECT_EQ(video.height, 1080);

  const ProbeStream& audio = report->streams[1];
  // The index was the string "1"; numbers written as text are not converted and leave the field
  // without a value.
  EXPECT_FALSE(audio.index.has_value());
  // An absent codec name and a null one both read as "<nil>", whereas a null title becomes an
  // empty string.
  EXPECT_EQ(audio.codecName, "<nil>");
  EXPECT_EQ(audio.language, "7");
  EXPECT_EQ(audio.title, "");

  const ProbeStream& odd = report->streams[2];
  // A codec type that is not a string becomes empty, unlike the codec name, which is turned into
  // text whatever its kind.
  EXPECT_EQ(odd.codecType, "");
  EXPECT_EQ(odd.codecName, "<nil>");
  EXPECT_FALSE(odd.width.has_value());
  EXPECT_EQ(odd.language, "");

  const ProbeStream& sub = report->streams[3];
  EXPECT_EQ(sub.codecName, R"({"a":1})");
  // 1e300 does not fit in 64 bits and is held at the largest value; a plain cast of such a number
  // would be undefined behaviour.
  EXPECT_EQ(sub.height, INT64_MAX);
  EXPECT_EQ(sub.language, "chi");
  EXPECT_EQ(sub.title, "Signs");
}

// Missing or mistyped parts still give a report, with no duration text, a duration of 0 and no
// streams. Only text that is not JSON, or not an object, gives no report.
TEST(ProbeReport, MissingPartsAndFailures) {
  for (const char* text : {"{}", R"({"format":"x","streams":{"codec_type":"subtitle"}})",
                           R"({"format":{"duration":12.5},"streams":[]})"}) {
    auto report = readProbeReport(text);
    ASSERT_TRUE(report.has_value()) << text;
    EXPECT_FALSE(report->durationText.has_value()) << text;
    EXPECT_EQ(report->duration, 0) << text;
    EXPECT_TRUE(report->streams.empty()) << text;
  }
  auto noNumber = readProbeReport(R"({"format":{"duration":"N/A"}})");
  ASSERT_TRUE(noNumber.has_value());
  // The text is kept even without a number in it, so a caller can tell "N/A" from a duration that
  // was not reported.
  EXPECT_EQ(noNumber->durationText, "N/A");
  EXPECT_EQ(noNumber->duration, 0);

  std::string error;
  EXPECT_FALSE(readProbeReport("not json", &error).has_value());
  EXPECT_EQ(error, "invalid JSON from ffprobe");
  EXPECT_FALSE(readProbeReport("[1]", &error).has_value());
  EXPECT_EQ(error, "ffprobe output is not a JSON object");
  EXPECT_FALSE(readProbeReport("").has_value());
}

// Strings come out without their quotes and null as "<nil>"; other kinds are written as compact
// JSON.
TEST(ProbeReport, MembersAsText) {
  EXPECT_EQ(jsonAsText(json("text")), "text");
  EXPECT_EQ(jsonAsText(json(nullptr)), "<nil>");
  EXPECT_EQ(jsonAsText(json(12)), "12");
  EXPECT_EQ(jsonAsText(json(true)), "true");
  EXPECT_EQ(jsonAsText(json::array({1, "a"})), R"([1,"a"])");
}

TEST(ProbeParsing, LeadingNumber) {
  EXPECT_DOUBLE_EQ(leadingNumber("12.5abc"), 12.5);
  EXPECT_DOUBLE_EQ(leadingNumber("  3"), 3);
  EXPECT_DOUBLE_EQ(leadingNumber("N/A"), 0);
  // strtod would accept "nan", and a duration that is not a number would make every later
  // comparison false; it counts as 0 like other text.
  EXPECT_DOUBLE_EQ(leadingNumber("nan"), 0);
  EXPECT_DOUBLE_EQ(leadingNumber(".5"), 0.5);
}

// Small clips made once with the real ffmpeg.
class RealTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // A failed assertion returns only from this lambda, so the remaining clips are still
    // attempted.
    auto make = [](std::vector<std::string> args) {
      auto r = platform::run({"ffmpeg", std::move(args), {}}, platform::Capture::Combined);
      ASSERT_TRUE(r.succeeded()) << r.output;
    };
    std::string srt = *dir_ / "s.srt";
    FILE* f = fopen(srt.c_str(), "w");
    fputs("1\n00:00:00,000 --> 00:00:01,000\nhi\n", f);
    fclose(f);
    make({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "2", "-c:v", "mpeg4",
          *dir_ / "plain.mkv"});
    make({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-i", srt, "-t", "2", "-c:v", "mpeg4",
          "-c:s", "srt", *dir_ / "withsub.mkv"});
    // Raw H.264 carries no container duration.
    make({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "libx264", "-f",
          "h264", *dir_ / "raw.h264"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static testing::TempDir* dir_;
};
testing::TempDir* RealTools::dir_ = nullptr;

TEST_F(RealTools, VideoInfoOfRealClips) {
  videoInfo info;
  std::string error;
  ASSERT_TRUE(getVideoInfo(*dir_ / "plain.mkv", info, &error)) << error;
  EXPECT_NEAR(info.Duration, 2.0, 0.2);
  EXPECT_FALSE(info.HasSub);
  ASSERT_TRUE(getVideoInfo(*dir_ / "withsub.mkv", info, &error)) << error;
  EXPECT_TRUE(info.HasSub);
  ASSERT_TRUE(getVideoInfo(*dir_ / "raw.h264", info, &error)) << error;
  // The same object still holds values from the clips before, so 0 shows that the call overwrites
  // the old duration.
  EXPECT_EQ(info.Duration, 0);
  EXPECT_FALSE(getVideoInfo(*dir_ / "missing.mkv", info, &error));
  // ffprobe did start here and its exit code becomes the error text.
  EXPECT_EQ(error, "exit status 1");
}

// Relative names that ffprobe would read as an option or a protocol still name files.
TEST_F(RealTools, RelativeNamesThatLookLikeOptionsOrProtocols) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The names are misread only when relative, so the test has to work from inside the clips'
  // folder.
  ASSERT_EQ(chdir(dir_->path().c_str()), 0);
  for (const char* name : {"-x.mkv", "concat:y.mkv"}) {
    std::filesystem::copy_file("plain.mkv", name, std::filesystem::copy_options::overwrite_existing);
    videoInfo info;
    std::string error;
    // A soft check, so that a failure does not skip the return to the old working directory below.
    EXPECT_TRUE(getVideoInfo(name, info, &error)) << name << ": " << error;
    EXPECT_NEAR(info.Duration, 2.0, 0.2) << name;
  }
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(RealTools, FFmpegItself) {
  EXPECT_TRUE(CheckFFmpeg());
  // rfind with position 0 looks only at the start of the text, which makes this a prefix test.
  EXPECT_EQ(GetFFmpegInfo().rfind("ffmpeg version", 0), 0u);
  auto flags = DetectEncoders();
  ASSERT_EQ(flags.size(), 8u);
  EXPECT_EQ(flags[0].first, "libx264");
  EXPECT_TRUE(flags[0].second);
}

TEST(MissingTools, EverythingReportsUnavailable) {
  testing::TempDir empty;
  std::string saved = getenv("PATH");
  setenv("PATH", empty.path().c_str(), 1);
  bool check = CheckFFmpeg();
  std::string info = GetFFmpegInfo();
  auto flags = DetectEncoders();
  videoInfo video;
  std::string error;
  bool probed = getVideoInfo("/tmp/x.mkv", video, &error);
  setenv("PATH", saved.c_str(), 1);

  EXPECT_FALSE(check);
  EXPECT_EQ(info, kFFmpegUnavailable);
  ASSERT_EQ(flags.size(), 8u);
  for (const auto& [name, available] : flags) EXPECT_FALSE(available) << name;
  EXPECT_FALSE(probed);
  EXPECT_FALSE(error.empty());
}

// ffmpeg on a machine whose build lists hardware encoders that cannot run here: one
// fails, one hangs, one works. Through corvane-cli, so the answer is not cached.
TEST(StandInEncoders, OnlyEncodersThatRunAreAvailable) {
  testing::TempDir bin;
  // With -encoders the script lists four encoders; otherwise it looks for an encoder name among
  // all arguments and fails, hangs or succeeds accordingly. PATH will hold only this folder, hence
  // the full path of sleep. With exec, sleep takes the shell's place, so stopping the process ends
  // the wait itself and leaves no child behind.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                   "if [ \"$1\" = -encoders ]; then\n"
                                   "  printf ' V....D libx264  H.264\\n V....D h264_nvenc  NVENC\\n'\n"
                                   "  printf ' V....D hevc_nvenc  NVENC\\n V....D hevc_qsv  QSV\\n'\n"
                                   "  exit 0\n"
                                   "fi\n"
                                   "case \"$*\" in\n"
                                   "  *h264_nvenc*) echo 'Cannot load libcuda.so.1' >&2; exit 1 ;;\n"
                                   "  *hevc_nvenc*) exec /bin/sleep 30 ;;\n"
                                   "esac\n"
                                   "exit 0\n";
  // The temporary stream is closed at the end of its statement, so the script is complete before
  // it is made executable.
  chmod((bin / "ffmpeg").c_str(), 0755);
  platform::Command cli{CORVANE_CLI_PATH, {"call", "DetectEncoders"}, {}};
  std::string saved = getenv("PATH");
  setenv("PATH", bin.path().c_str(), 1);
  auto started = std::chrono::steady_clock::now();
  auto r = platform::run(cli, platform::Capture::Stdout);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(r.succeeded()) << r.errorText();
  // Available means both listed and able to run. libx265 is false because it is not listed, both
  // NVENC encoders because their trial fails or hangs, and hevc_qsv is true because its trial
  // exits with 0. Comparing parsed JSON ignores key order and spacing.
  EXPECT_EQ(json::parse(r.output), json::parse(R"({"libx264":true,"libx265":false,"h264_nvenc":false,
      "hevc_nvenc":false,"h264_amf":false,"hevc_amf":false,"h264_qsv":false,"hevc_qsv":true})"));
  // The hanging encoder sleeps for 30 seconds, so finishing within 10 proves that its trial is cut
  // short.
  EXPECT_LT(seconds, 10.0);
}

TEST(StandInEncoders, TheCheckIsAFewFramesOfOneEncoder) {
  platform::Command check = encoderCheckCommand("h264_qsv");
  EXPECT_EQ(check.program, "ffmpeg");
  ASSERT_FALSE(check.args.empty());
  EXPECT_EQ(check.args.front(), "-y");
  auto codec = std::find(check.args.begin(), check.args.end(), "-c:v");
  // The next line reads the argument after this one, so the option must have been found first.
  ASSERT_NE(codec, check.args.end());
  EXPECT_EQ(*(codec + 1), "h264_qsv");
  EXPECT_EQ(check.args.back(), "-");
}

TEST(MissingTools, DetectEncodersThroughTheBridgeHasEightKeys) {
  testing::TempDir empty;
  std::string saved = getenv("PATH");
  setenv("PATH", empty.path().c_str(), 1);
  App app;
  auto out = bridgeOperations().call(app, "DetectEncoders", json::array());
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(out.ran);
  // The bridge's answer keeps all eight keys when no tool can be started, so a caller can look up
  // each encoder without testing for its presence.
  EXPECT_EQ(out.result.size(), 8u);
}

}  // namespace
}  // namespace corvane
