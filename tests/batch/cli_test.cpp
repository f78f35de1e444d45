/*
 * Runs the real command-line program as a child process and judges it from outside, by its exit
 * status, its printed text and the files it leaves. Calls go through mux, which puts the
 * subcommand in front of the arguments. Tests that need input files build them in a temporary
 * folder first, then list the folders or probe the results afterwards. The expected statuses are 0
 * for success, 1 for a batch that failed and 2 for a command line that was refused.
 */
#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/batch/batch_env.h"

namespace corvane {
namespace {

using testing::listNames;
using Names = std::vector<std::string>;

platform::RunResult mux(std::vector<std::string> args) {
  args.insert(args.begin(), "mux");
  return platform::run({CORVANE_CLI_PATH, args, {}}, platform::Capture::Combined);
}

TEST(CliMux, ThreeVideosBecomeTaggedMkvFiles) {
  testing::TempDir root;
  std::string in = root / "in";
  std::string out = root / "out";
  std::filesystem::create_directories(in);
  for (const char* n : {"Ep01", "Ep02", "Ep03"}) {
    testing::putVideo(in + "/" + n + ".mp4");
    writeWholeFile(in + "/" + n + ".chs.srt", testing::kSrt);
  }
  // Option values are given in both spellings, joined with an equals sign and as a separate
  // argument.
  auto r = mux({in, out, "--mkv", "--crf=20", "--offset", "0.5"});
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("[ok] 全部完成，共 3 个文件"), std::string::npos) << r.output;
  // Lines of pairs that run at once carry their pair's place.
  EXPECT_NE(r.output.find("[info] [1/3] 模式: 软封  格式: MKV  偏移 0.5s"), std::string::npos) << r.output;
  // No --sources is given here, so this pins the default: the inputs leave their folder.
  EXPECT_TRUE(listNames(in).empty());
  // The parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(listNames(out), (Names{"Ep01.内封中字.mkv", "Ep02.内封中字.mkv", "Ep03.内封中字.mkv"}));
  for (const auto& name : listNames(out)) {
    auto subs = testing::streamsOfType(testing::probeStreams(out + "/" + name), "subtitle");
    ASSERT_EQ(subs.size(), 1u) << name;
    EXPECT_EQ(subs[0]["tags"]["language"], "chi");
    EXPECT_EQ(subs[0]["tags"]["title"], "简体中文");
  }
}

TEST(CliMux, FailedPairsExitWithOne) {
  testing::TempDir root;
  std::string in = root / "in";
  std::filesystem::create_directories(in);
  testing::putVideo(in + "/A.mp4");
  writeWholeFile(in + "/A.srt", testing::kGarbage);
  auto r = mux({in, root / "out"});
  EXPECT_EQ(r.exitStatus, 1) << r.output;
  EXPECT_NE(r.output.find("[error] 失败 ("), std::string::npos) << r.output;
  // The input folder was never created; the arguments are well formed, so the status is 1 and not
  // 2.
  EXPECT_EQ(mux({root / "nothing", root / "out"}).exitStatus, 1);
}

TEST(CliMux, UsageErrorsAndHelp) {
  // In order: too few or too many paths, an unknown flag, a missing value, values that are not
  // numbers, and a value given to a plain switch.
  const std::vector<Names> bad = {
      {},
      {"only-one"},
      {"a", "b", "c"},
      {"a", "b", "--bogus"},
      {"a", "b", "--crf"},
      {"a", "b", "--crf", "x"},
      {"a", "b", "--offset=soon"},
      {"a", "b", "--mkv=1"},
  };
  for (const auto& args : bad) {
    auto r = mux(args);
    EXPECT_EQ(r.exitStatus, 2) << ::testing::PrintToString(args) << r.output;
  }
  auto help = mux({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* flag : {"--mkv", "--hardsub", "--encoder", "--codec", "--crf", "--preset", "--scale", "--multi-sub",
                           "--keep-subs", "--fonts", "--offset", "--audio-track", "--audio-delay", "--normalize",
                           "--bitrate", "--ten-bit", "--hdr", "--template", "--extra"}) {
    // The surrounding spaces demand the whole flag, so a longer one with the same beginning cannot
    // match.
    EXPECT_NE(help.output.find(std::string("  ") + flag + " "), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(CliMux, SourcesFlagAndDryRun) {
  testing::TempDir root;
  std::string in = root / "in";
  std::string out = root / "out";
  std::filesystem::create_directories(in);
  // A forms a pair, Lone has no subtitle and Zed.srt below has no video.
  testing::putVideo(in + "/A.mp4");
  testing::putVideo(in + "/Lone.mp4");
  writeWholeFile(in + "/A.srt", testing::kSrt);
  writeWholeFile(in + "/Zed.srt", testing::kSrt);
  const auto before = listNames(in);

  // The plan touches nothing.
  auto plan = mux({in, out, "--mkv", "--dry-run"});
  EXPECT_EQ(plan.exitStatus, 0) << plan.output;
  // With exceptions off, bad JSON gives a discarded value, so a stray log line in the output fails
  // the next check.
  auto doc = nlohmann::json::parse(plan.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << plan.output;
  ASSERT_EQ(doc["pairs"].size(), 1u);
  EXPECT_EQ(doc["pairs"][0]["video"], in + "/A.mp4");
  EXPECT_EQ(doc["pairs"][0]["subtitles"], nlohmann::json::array({in + "/A.srt"}));
  EXPECT_EQ(doc["pairs"][0]["output"], out + "/A.内封中字.mkv");
  EXPECT_EQ(doc["unmatchedVideos"], nlohmann::json::array({in + "/Lone.mp4"}));
  EXPECT_EQ(doc["unusedSubtitles"], nlohmann::json::array({in + "/Zed.srt"}));
  EXPECT_EQ(listNames(in), before);
  EXPECT_FALSE(std::filesystem::exists(out));

  EXPECT_EQ(mux({in, out, "--sources", "shred"}).exitStatus, 2);

  auto r = mux({in, out, "--mkv", "--sources=keep"});
  EXPECT_EQ(r.exitStatus, 0) << r.output;  // a skipped video is no failure
  // The 1/1 counts pairs only; Lone.mp4 appears as the one skipped.
  EXPECT_NE(r.output.find("[warn] 完成 1/1，0 个失败，1 个跳过"), std::string::npos) << r.output;
  EXPECT_EQ(listNames(in), before);
  EXPECT_EQ(listNames(out), Names{"A.内封中字.mkv"});
}

}  // namespace
}  // namespace corvane
