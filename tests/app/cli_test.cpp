/*
 * Runs the command-line binary as a child process and checks what a calling script would depend
 * on: the exit status and the exact text printed. Every test goes through cli(), which captures
 * stdout alone unless both streams are asked for, as the tests of error text do.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "app/records.h"
#include "platform/process.h"

namespace corvane {
namespace {

platform::RunResult cli(std::vector<std::string> args, platform::Capture capture = platform::Capture::Stdout) {
  return platform::run({CORVANE_CLI_PATH, std::move(args), {}}, capture);
}

TEST(Cli, CallPrintsOneLineOfJson) {
  auto r = cli({"call", "DetectEncoders"});
  ASSERT_TRUE(r.succeeded());
  ASSERT_EQ(r.output.back(), '\n');
  // The first newline being the last byte proves that there is exactly one line.
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1);
  auto j = json::parse(r.output);
  EXPECT_EQ(j.size(), 8u);

  // Each argument after the name is JSON text, so the quotes belong to the argument itself.
  r = cli({"call", "OpenDirectory", "\"/nonexistent/corvane\""});
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "null\n");

  r = cli({"call", "SelectFile", "\"标题\""});
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "\"\"\n");
}

TEST(Cli, CallsThatCannotBeCarriedOutExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"call", "Nope"},
      {"call", "SelectFile"},
      {"call", "SelectFile", "1"},
      {"call", "SelectFile", "not json"},
      {"call", "SelectFile", "\"a\"", "\"b\"", "\"c\""},
      {"call", "SelectFile", "\"a\"", "1"},
      {"call"},
      {"bogus"},
      {},
  };
  for (const auto& args : cases) {
    auto r = cli(args, platform::Capture::Combined);
    EXPECT_TRUE(r.exited);
    // The last argument labels a failure; the empty case has no back() to read.
    EXPECT_EQ(r.exitStatus, 2) << (args.empty() ? "" : args.back());
  }
  auto r = cli({"call", "Nope"}, platform::Capture::Combined);
  EXPECT_NE(r.output.find("Nope"), std::string::npos);
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
}

TEST(Cli, ListNamesEveryOperation) {
  auto r = cli({"list"});
  ASSERT_TRUE(r.succeeded());
  for (const char* name : {"CheckFFmpeg", "GetFFmpegInfo", "DetectEncoders", "OpenDirectory", "SelectSaveFile"}) {
    // The added newline keeps a name from matching as the mere beginning of a longer one.
    EXPECT_NE(r.output.find(std::string(name) + "\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace corvane
