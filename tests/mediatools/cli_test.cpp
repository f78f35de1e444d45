// The operations through corvane-cli, as a script would call them.
#include <gtest/gtest.h>

#include <filesystem>

#include "media_env.h"
#include "platform/process.h"

namespace corvane {
namespace {

using mediatest::media;
using mediatest::TempDir;
using nlohmann::json;

// Puts "call" in front, so a test passes just the operation name and its arguments. Stdout alone
// is captured because the tests compare it exactly or parse it as JSON.
platform::RunResult cli(std::vector<std::string> args) {
  args.insert(args.begin(), "call");
  return platform::run({CORVANE_CLI_PATH, args, {}}, platform::Capture::Stdout);
}

// Text arguments travel as JSON: dump() adds the quotes and escapes, so T becomes "T", while
// numbers and booleans are passed bare.
std::string quoted(const std::string& text) { return json(text).dump(); }

TEST(MediaToolsCli, EveryOperationOnARealClip) {
  TempDir dir;
  const std::string in = dir / "in [1] 视频";
  const std::string out = dir / "out";
  std::filesystem::create_directories(in);
  mediatest::copyFile(media().tracks, in + "/Movie.mkv");
  const std::string video = in + "/Movie.mkv";

  auto scan = cli({"ScanDirectory", quoted(in)});
  ASSERT_TRUE(scan.succeeded()) << scan.output;
  json result = json::parse(scan.output);
  EXPECT_EQ(result["videoFile"], "Movie.mkv");
  EXPECT_EQ(result["audioTracks"][1]["language"], "jpn");

  // Nothing here creates the output folder, so the operations must do it themselves.
  const std::vector<std::vector<std::string>> calls = {
      {"ExtractAudio", quoted(in), quoted(out), "\"mp3\""},
      {"ExtractSubtitles", quoted(in), quoted(out)},
      {"EditMetadata", quoted(video), quoted(out), "\"T\"", "\"2024\"", "\"\""},
      {"TrimVideo", quoted(video), quoted(out), "\"0\"", "\"1\"", "true"},
      {"GenerateThumbnailGrid", quoted(video), quoted(out), "4", "3"},
      {"TakeScreenshot", quoted(video), quoted(out), "\"00:00:01\""},
  };
  for (const auto& call : calls) {
    auto run = cli(call);
    EXPECT_TRUE(run.succeeded()) << call[0];
    EXPECT_EQ(run.output, "true\n") << call[0];
  }
  // The names are built from the arguments above: "0" and "1" give trim(0_1), 4 and 3 give 4x3,
  // and the colons of 00:00:01 turn into dashes.
  for (const char* name : {"Movie.mp3", "Movie.track0.ass", "Movie.track1.srt", "Movie.meta.mkv", "Movie.trim(0_1).mkv",
                           "Movie_preview_4x3.jpg", "Movie_00-00-01.jpg"}) {
    EXPECT_TRUE(mediatest::exists(out + "/" + name)) << name;
  }

  EXPECT_EQ(cli({"ScanDirectory", quoted(dir / "nothing")}).output, "null\n");
  // The quoted 4 is a JSON string where the accepted call above sends a number, so the process
  // must end with status 2.
  auto wrongKind = cli({"GenerateThumbnailGrid", quoted(video), quoted(out), "\"4\"", "3"});
  EXPECT_TRUE(wrongKind.exited);
  EXPECT_EQ(wrongKind.exitStatus, 2);
}

}  // namespace
}  // namespace corvane
