#include "ffcmd/probe.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "ffcmd/shellargs.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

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
  ASSERT_EQ(flags.size(), 8u);
  for (const auto& [name, available] : flags) {
    EXPECT_EQ(available, name == "libx264" || name == "h264_nvenc") << name;
  }
}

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
    ASSERT_TRUE(parseVideoInfo(c.json, info, error)) << c.json;
    EXPECT_DOUBLE_EQ(info.Duration, c.duration) << c.json;
    EXPECT_EQ(info.HasSub, c.hasSub) << c.json;
  }
  videoInfo info;
  std::string error;
  EXPECT_FALSE(parseVideoInfo("not json", info, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(parseVideoInfo("[1]", info, error));
}

TEST(ProbeParsing, LeadingNumber) {
  EXPECT_DOUBLE_EQ(leadingNumber("12.5abc"), 12.5);
  EXPECT_DOUBLE_EQ(leadingNumber("  3"), 3);
  EXPECT_DOUBLE_EQ(leadingNumber("N/A"), 0);
  EXPECT_DOUBLE_EQ(leadingNumber("nan"), 0);
  EXPECT_DOUBLE_EQ(leadingNumber(".5"), 0.5);
}

// Small clips made once with the real ffmpeg.
class RealTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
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
  ASSERT_TRUE(getVideoInfo(*dir_ / "plain.mkv", info, error)) << error;
  EXPECT_NEAR(info.Duration, 2.0, 0.2);
  EXPECT_FALSE(info.HasSub);
  ASSERT_TRUE(getVideoInfo(*dir_ / "withsub.mkv", info, error)) << error;
  EXPECT_TRUE(info.HasSub);
  ASSERT_TRUE(getVideoInfo(*dir_ / "raw.h264", info, error)) << error;
  EXPECT_EQ(info.Duration, 0);
  EXPECT_FALSE(getVideoInfo(*dir_ / "missing.mkv", info, error));
  EXPECT_EQ(error, "exit status 1");
}

TEST_F(RealTools, FFmpegItself) {
  EXPECT_TRUE(CheckFFmpeg());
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
  bool probed = getVideoInfo("/tmp/x.mkv", video, error);
  setenv("PATH", saved.c_str(), 1);

  EXPECT_FALSE(check);
  EXPECT_EQ(info, kFFmpegUnavailable);
  ASSERT_EQ(flags.size(), 8u);
  for (const auto& [name, available] : flags) EXPECT_FALSE(available) << name;
  EXPECT_FALSE(probed);
  EXPECT_FALSE(error.empty());
}

TEST(MissingTools, DetectEncodersThroughTheBridgeHasEightKeys) {
  testing::TempDir empty;
  std::string saved = getenv("PATH");
  setenv("PATH", empty.path().c_str(), 1);
  App app;
  auto out = bridgeOperations().call(app, "DetectEncoders", json::array());
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result.size(), 8u);
}

}  // namespace
}  // namespace corvane
