/*
 * Checks how a child's output becomes lines, how a report line becomes a percentage, and how a run
 * joins the two. The fixture starts small shell commands in place of an encoder through run(),
 * which gathers the percentages; the tests then look at the returned text, the error and whether a
 * process is still registered on the control. The stop tests use that same control from outside
 * the run, so the order of stop and start decides whether the child never starts or is killed.
 */
#include "app/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using Lines = std::vector<std::string>;

// Every chunk goes in by its own feed() call and so stands for one read from a pipe. finish()
// hands out a last line that has no line end.
Lines split(std::initializer_list<std::string> chunks) {
  Lines lines;
  LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& chunk : chunks) splitter.feed(chunk.data(), chunk.size());
  splitter.finish();
  return lines;
}

TEST(LineSplitter, EndsLinesAtLfCrAndCrLf) {
  EXPECT_EQ(split({"a\nb\rc\r\nd"}), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(split({"a\r", "\nb"}), (Lines{"a", "b"}));  // "\r\n" split across reads is one end
  // The first CR ends "a"; the second CR and the LF are one end, which closes an empty line, so
  // two lines come out and not three.
  EXPECT_EQ(split({"a\r\r\n"}), (Lines{"a", ""}));
  EXPECT_EQ(split({"\n\n"}), (Lines{"", ""}));
  EXPECT_EQ(split({"frame=1 time=00:00:01.00\rframe=2 time=00:00:02.00\r"}),
            (Lines{"frame=1 time=00:00:01.00", "frame=2 time=00:00:02.00"}));
}

TEST(LineSplitter, CutsOverlongLinesAndGoesOn) {
  // Two full pieces and a rest of 10 bytes with no line end between them, so the splitter has to
  // cut on its own and lose nothing.
  std::string big(LineSplitter::kMaxLine * 2 + 10, 'x');
  auto lines = split({big + "\nend\n"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), LineSplitter::kMaxLine);
  EXPECT_EQ(lines[1].size(), LineSplitter::kMaxLine);
  EXPECT_EQ(lines[2], std::string(10, 'x'));
  EXPECT_EQ(lines[3], "end");
}

TEST(ProgressPercent, Table) {
  // Percentages are rounded down and capped at 99; -1 means no usable report or duration. 1.5 s of
  // 200 s is 0.75, so 0; 3605 s of 3600 s would be 100, so 99. Seconds without a fraction are not
  // accepted, and "time=N/A" is passed over for a later time.
  const std::tuple<std::string, double, int> cases[] = {
      {"frame=10 time=00:00:01.00 bitrate=1", 200, 0},
      {"time=00:00:01.50", 200, 0},
      {"time=00:00:02.00", 200, 1},
      {"time=00:30:00.00", 3600, 50},
      {"time=01:00:05.00", 3600, 99},
      {"time=00:59:59.99", 3600, 99},
      {"time=00:00:05", 100, -1},
      {"time=00:00:05.00", 0, -1},
      {"time=00:00:05.00", -1, -1},
      {"no report", 100, -1},
      {"time=N/A time=00:00:10.00", 100, 10},
      {"time=100:00:00.0", 3600, 99},
  };
  for (const auto& [line, duration, pct] : cases) EXPECT_EQ(progressPercent(line, duration), pct) << line;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { app.startup(&host); }

  RunOutput run(const platform::Command& command, double duration) {
    return runWithProgress(control, command, duration, [this](int pct, double elapsed) {
      reported.push_back(pct);
      EXPECT_GE(elapsed, 0);
    });
  }
  std::vector<int64_t> percentages() const { return reported; }
  bool registered() const { return control.processCount() != 0; }

  // A stand-in encoder: prints the given reports on standard error, exits with status.
  static platform::Command reports(const std::string& text, int status) {
    // The text is printf's format inside single quotes: "\\r" in a test reaches printf as \r and
    // becomes a CR. A quote or a percent sign in it would break the command.
    return {"sh", {"-c", "printf '" + text + "' >&2; exit " + std::to_string(status)}, {}};
  }

  testing::RecordingHost host;
  App app;
  RunControl control;
  std::vector<int64_t> reported;
};

TEST_F(RunnerTest, OneProgressPerNewPercentageCappedAt99) {
  // Of 200 s, the first two reports give 0, the next two give 1, and nine minutes would be 270,
  // capped at 99: five reports, three callbacks.
  auto out = run(
      reports("time=00:00:01.00\\rtime=00:00:01.50\\rtime=00:00:02.00\\rtime=00:00:02.40\\rtime=00:09:00.00\\n", 0),
      200);
  EXPECT_TRUE(out.ok());
  EXPECT_TRUE(out.started);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(percentages(), (std::vector<int64_t>{0, 1, 99}));
  EXPECT_FALSE(registered());
}

TEST_F(RunnerTest, UnknownDurationSendsNoProgress) {
  auto out = run(reports("time=00:00:01.00\\rtime=00:00:02.00\\n", 0), 0);
  EXPECT_TRUE(out.ok());
  EXPECT_TRUE(percentages().empty());
}

TEST_F(RunnerTest, FailureKeepsTheWholeErrorText) {
  auto out = run(reports("a\\r\\nb\\rc", 3), 10);
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.error, "exit status 3");
  // Each line end comes back as one LF, and the unterminated "c" gets one too.
  EXPECT_EQ(out.text, "a\nb\nc\n");
  EXPECT_FALSE(registered());
}

TEST_F(RunnerTest, AProgramThatCannotStartLeavesNothingRegistered) {
  auto out = run({"corvane-no-such-program", {}, {}}, 10);
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.started);
  EXPECT_EQ(out.text, "");
  EXPECT_FALSE(out.error.empty());
  EXPECT_FALSE(registered());
  EXPECT_TRUE(host.events().empty());
}

TEST_F(RunnerTest, ReadsAFloodOfOutputWithoutBlocking) {
  // 4 MiB in one line and many short ones: the child would block on a pipe nobody reads.
  auto out = run(
      {"sh", {"-c", "head -c 4194304 /dev/zero | tr '\\0' x >&2; seq 1 200000 >&2; exit 1"}, {}}, 0);
  EXPECT_EQ(out.error, "exit status 1");
  // The 4194304 bytes have no line end and are cut into 64 pieces, each given an LF; the numbers 1
  // to 200000 with their line ends take 1288895 bytes.
  EXPECT_EQ(out.text.size(), 4194304 + 64 + 1288895u);
}

TEST_F(RunnerTest, StopProcessWithNothingRunning) {
  StopProcess(app);
  // This control was never added to the app, so the app's stop must not reach it.
  EXPECT_FALSE(control.stopped());
  EXPECT_EQ(host.logLines(), (Lines{"warn: 已停止"}));
}

// Each batch has its own stop: a stop reaches the batches that run, not one that
// starts later, and stopping one batch leaves another alone.
TEST_F(RunnerTest, StopsReachTheRunningBatchesOnly) {
  auto first = std::make_shared<RunControl>();
  auto second = std::make_shared<RunControl>();
  app.addRun(first);
  StopProcess(app);
  app.addRun(second);
  EXPECT_TRUE(first->stopped());
  EXPECT_FALSE(second->stopped());
  second->stop();
  app.removeRun(first);
  app.removeRun(second);
  EXPECT_TRUE(app.runs().empty());
  // A stop that names a folder reaches only the batch on it.
  auto onA = std::make_shared<RunControl>("/media/a");
  auto onB = std::make_shared<RunControl>("/media/b");
  app.addRun(onA);
  app.addRun(onB);
  // The trailing slash is not in the folder the run was made with, so a plain comparison of the
  // two strings would miss it.
  StopProcess(app, "/media/a/");
  EXPECT_TRUE(onA->stopped());
  EXPECT_FALSE(onB->stopped());
  StopAfterCurrent(app, "/media/b");
  EXPECT_TRUE(onB->startsNoMore());
  EXPECT_FALSE(onB->stopped());
  app.removeRun(onA);
  app.removeRun(onB);
  RunControl other;
  other.stopAfterCurrent();
  EXPECT_TRUE(other.startsNoMore());
  EXPECT_FALSE(other.stopped());
}

TEST_F(RunnerTest, AStopBeforeTheStartKeepsTheProcessFromStarting) {
  control.stop();
  testing::TempDir dir;
  std::string marker = dir / "ran";
  auto out = run({"touch", {marker}, {}}, 10);
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.started);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(registered());
}

TEST_F(RunnerTest, StopKillsTheRunningProcess) {
  // The child marks that its line is in the pipe, so the kill cannot come before it.
  testing::TempDir dir;
  const std::string mark = dir / "mark";
  std::thread runner([&] {
    // The argument after the script becomes $0, here the mark's path. exec puts sleep in the
    // shell's place, so the killed process is the one that holds the pipe.
    auto out = run({"sh", {"-c", "echo started >&2; : > \"$0\"; exec sleep 600", mark}, {}}, 10);
    EXPECT_EQ(out.error, "signal: killed");
    EXPECT_EQ(out.text, "started\n");
  });
  while (!std::filesystem::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  control.stop();
  // Joined first, since the thread works on the fixture and on mark.
  runner.join();
  EXPECT_FALSE(registered());
}

}  // namespace
}  // namespace corvane
