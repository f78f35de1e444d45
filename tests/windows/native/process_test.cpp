/*
 * Starts this test program again as its own child and checks what the child received, printed and
 * returned. One-shot cases go through run(), while the others drive a Process by hand through
 * start, read, kill and wait. The tests about ending processes learn an id from a file that the
 * sleeping process writes, then wait on that id from outside.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/windows/argsplit.h"
#include "tests/windows/native/support.h"

namespace corvane::platform {
namespace {

using testing::selfPath;

// The marker has to come first, because main looks for it in argv[1] and childMain reads the mode
// from argv[2].
Command child(std::vector<std::string> args) {
  args.insert(args.begin(), "--child");
  return Command{selfPath(), std::move(args), {}};
}

// NUL ends each part rather than separating parts, so empty arguments survive: "a", NUL, NUL gives
// "a" and "". Text after the last NUL is dropped.
std::vector<std::string> splitNul(const std::string& out) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\0') {
      parts.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A process that has ended, or is gone: waited for at most ten seconds.
bool ends(DWORD id) {
  // Waiting needs only the SYNCHRONIZE right. An id that can't be opened counts as ended.
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (h == nullptr) return true;
  const bool ended = WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// The id the sleeping grandchild wrote, waited for at most ten seconds.
DWORD waitForId(const std::string& file) {
  // 200 tries with 50 ms between them make up the ten seconds. Zero means no id came, so callers
  // check for it before using the result.
  for (int i = 0; i < 200; ++i) {
    // The writer opens the file without sharing, so reading gives an empty text until it has
    // closed the file, and a half-written id is not seen.
    const std::string text = testing::readWholeFile(file);
    if (!text.empty()) return static_cast<DWORD>(std::stoul(text));
    Sleep(50);
  }
  return 0;
}

TEST(WindowsProcess, ArgumentsArriveAsGiven) {
  // The mode word is not echoed, as the child starts at the argument after it; the output
  // therefore equals the tricky list alone.
  std::vector<std::string> args = {"echo"};
  for (const auto& a : testing::trickyArguments()) args.push_back(a);
  const RunResult r = run(child(args), Capture::Stdout);
  ASSERT_TRUE(r.succeeded()) << r.errorText();
  EXPECT_EQ(splitNul(r.output), testing::trickyArguments());
}

TEST(WindowsProcess, StatusOutputAndStartFailure) {
  RunResult r = run(child({"exit", "3"}), Capture::Stdout);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.errorText(), "exit status 3");

  // The same child is run twice: its stderr text shows up when both streams are captured and is
  // absent when only stdout is.
  r = run(child({"stderr", "错误输出"}), Capture::Combined);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "错误输出");
  r = run(child({"stderr", "错误输出"}), Capture::Stdout);
  EXPECT_EQ(r.output, "");

  r = run(Command{"corvane-no-such-program", {}, {}}, Capture::Stdout);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.startError.find("corvane-no-such-program"), std::string::npos);
}

TEST(WindowsProcess, WorkingFolderWithChineseAndBlanks) {
  testing::WinTempDir dir;
  Command c = child({"pwd"});
  c.workingDir = dir.path();
  const RunResult r = run(c, Capture::Stdout);
  ASSERT_TRUE(r.succeeded()) << r.errorText();
  EXPECT_EQ(r.output, dir.path());
}

TEST(WindowsProcess, ReadsTheChosenStream) {
  // The text ends in a carriage return without a newline, and must arrive unchanged and without
  // waiting for a full line.
  Process p(child({"stderr", "frame=1 time=00:00:01.00\r"}));
  std::string error;
  ASSERT_TRUE(p.start(&error)) << error;
  std::string got;
  char buffer[256];
  std::ptrdiff_t n;
  while ((n = p.readStderr(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(p.wait().succeeded());
  EXPECT_EQ(got, "frame=1 time=00:00:01.00\r");
}

// A stop ends the child and what the child started.
TEST(WindowsProcess, KillEndsTheChildAndItsChildren) {
  testing::WinTempDir dir;
  const std::string idFile = dir.path() + "\\grandchild.txt";
  Process p(child({"grandchild", idFile}));
  std::string error;
  ASSERT_TRUE(p.start(&error)) << error;
  // Waiting for the id before the kill proves the grandchild is running; otherwise the final check
  // could pass with nothing to end.
  const DWORD grandchild = waitForId(idFile);
  ASSERT_NE(grandchild, 0u);
  // Stderr is read on another thread while this one kills, so the read loop has to finish once the
  // child is gone, or join would hang.
  std::thread reader([&p] {
    char buffer[256];
    while (p.readStderr(buffer, sizeof buffer) > 0) {
    }
  });
  p.kill();
  reader.join();
  const RunResult r = p.wait();
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.errorText(), "signal: killed");
  EXPECT_TRUE(ends(grandchild));
}

// Corvane's own end, however abrupt, ends the children it started: here the middle
// process plays Corvane and is terminated from outside, not through its jobs.
TEST(WindowsProcess, AnAbruptEndEndsEveryChild) {
  testing::WinTempDir dir;
  const std::string idFile = dir.path() + "\\grandchild.txt";
  // CreateProcessW may write into its command line, so it gets a mutable string.
  std::wstring line = widen("\"" + selfPath() + "\" --child grandchild \"" + idFile + "\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
  const DWORD grandchild = waitForId(idFile);
  // TerminateProcess ends just the process it is given, so the grandchild's end must come from how
  // it was started.
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Checked after the handles are closed, so a missing id doesn't leave the middle process
  // running.
  ASSERT_NE(grandchild, 0u);
  EXPECT_TRUE(ends(grandchild));
}

TEST(WindowsProcess, KillBeforeStartAndDestructorEndTheChild) {
  // A kill that comes before the start is remembered, and the later start is refused.
  Process never(child({"sleep"}));
  never.kill();
  std::string error;
  EXPECT_FALSE(never.start(&error));

  testing::WinTempDir dir;
  const std::string idFile = dir.path() + "\\child.txt";
  DWORD id = 0;
  {
    // Leaving this block without kill or wait runs the destructor, which has to end the child; the
    // id is kept outside to check that.
    Process p(child({"sleep", idFile}));
    ASSERT_TRUE(p.start(&error)) << error;
    id = waitForId(idFile);
  }
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(ends(id));
}

}  // namespace
}  // namespace corvane::platform
