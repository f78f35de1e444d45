/*
 * Tests child processes on a Unix system by starting real programs. run waits for the child and
 * collects its output in one call; a Process is started, read until its stream ends and then
 * waited for. Small shell scripts play the child, so its output and exit status are known
 * beforehand. Several tests look at what a child inherits or leaves behind: descriptors, ignored
 * signals and zombies. The last test just compares the desktop commands and starts nothing.
 */
#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/desktop.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// Counts through /proc, so it needs Linux. The descriptor opendir holds is counted too; it adds
// the same one to each call, so comparing two counts stays right.
int openDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

Command sh(const std::string& script) { return Command{"sh", {"-c", script}, {}}; }

TEST(Run, CapturesAndReportsStatus) {
  // A nonzero exit still counts as started and exited; only succeeded() turns false. Text on
  // stderr does not reach the output in this mode.
  auto r = run(sh("printf out; printf err >&2; exit 3"), Capture::Stdout);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(r.output, "out");
  EXPECT_EQ(r.errorText(), "exit status 3");

  r = run(sh("printf out; printf err >&2"), Capture::Combined);
  EXPECT_TRUE(r.succeeded());
  // Combined keeps the order in which the child wrote to the two streams.
  EXPECT_EQ(r.output, "outerr");

  r = run(sh("printf out"), Capture::Discard);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "");
}

TEST(Run, ArgumentsAreNeverInterpretedByAShell) {
  // printf repeats its format for each remaining argument, so four arguments give four parts
  // ending in "|". A shell would have run $(echo no) and removed the quotes.
  auto r = run(Command{"printf", {"%s|", "a b", "$(echo no)", "'q'", "-x"}, {}}, Capture::Stdout);
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "a b|$(echo no)|'q'|-x|");
}

TEST(Run, WorkingFolderAndNullStdin) {
  auto r = run(Command{"pwd", {}, "/tmp"}, Capture::Stdout);
  EXPECT_EQ(r.output, "/tmp\n");
  r = run(sh("cat; echo end"), Capture::Stdout);  // would hang if stdin were inherited
  EXPECT_EQ(r.output, "end\n");
}

TEST(Run, ProgramThatDoesNotExistCannotStart) {
  auto r = run(Command{"corvane-no-such-program", {}, {}}, Capture::Combined);
  // A program that cannot start is reported apart from one that ran and failed: there is a start
  // error instead of an exit status.
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.startError.empty());
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errorText(), r.startError);
  EXPECT_FALSE(startDetached(Command{"corvane-no-such-program", {}, {}}));
}

TEST(Run, MoreThanAPipeHoldsOnBothStreams) {
  // 1 MiB on each stream; a reader that waited before draining would deadlock.
  auto r = run(sh("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"), Capture::Combined);
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output.size(), 2u * 1048576);
  // The stream that is not captured must not block the child either. It writes 1 MiB to stderr
  // first and would never reach echo if that went into a pipe nobody reads.
  r = run(sh("head -c 1048576 /dev/zero >&2; echo done"), Capture::Stdout);
  ASSERT_TRUE(r.succeeded());
  EXPECT_EQ(r.output, "done\n");
}

TEST(Run, NoDescriptorLeftOpenAfterManyRuns) {
  run(sh("true"), Capture::Combined);  // let GLib set up its worker once
  int before = openDescriptors();
  for (int i = 0; i < 200; ++i) {
    // Cycles through the values 0, 1 and 2, so a leak of one descriptor in a single mode adds up
    // to at least 66.
    auto capture = static_cast<Capture>(i % 3);
    ASSERT_TRUE(run(sh("echo x; echo y >&2"), capture).succeeded());
  }
  for (int i = 0; i < 20; ++i) {
    Process p(sh("echo e >&2"));
    ASSERT_TRUE(p.start(nullptr));
    char buf[64];
    while (p.readStderr(buf, sizeof buf) > 0) {
    }
    p.wait();
  }
  // GLib's worker may still hold the pidfd of a child it is reaping; give it a moment.
  int after = openDescriptors();
  // Waits at most 50 times 20 ms, one second in all, and stops early once the count is back down.
  for (int i = 0; i < 50 && after > before; ++i) {
    std::this_thread::sleep_for(20ms);
    after = openDescriptors();
  }
  EXPECT_LE(after, before);
}

TEST(Run, ChildrenSeeOnlyStandardDescriptors) {
  auto r = run(sh("ls /proc/self/fd | wc -l"), Capture::Stdout);
  ASSERT_TRUE(r.succeeded());
  // 0, 1, 2 and the descriptor ls opens to read the folder.
  EXPECT_LE(std::stoi(r.output), 4);
}

// A child that inherited an ignored SIGPIPE would spin on a closed pipe instead of
// ending: what we set aside is back to its default in the child.
TEST(Run, ChildrenGetDefaultSignalsBack) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  auto ignoredByChild = [](auto start) {
    // Ignored signals stay ignored across exec, so the mask grep reads from its own status shows
    // what the child was started with.
    std::string status = start(sh("grep '^SigIgn:' /proc/self/status"));
    return std::stoull(status.substr(status.find(':') + 1), nullptr, 16);
  };
  const auto viaRun = ignoredByChild([](const Command& c) { return run(c, Capture::Stdout).output; });
  const auto viaProcess = ignoredByChild([](const Command& c) {
    // With ReadStream::Stdout, readStderr delivers the child's standard output despite its name.
    Process p(c, ReadStream::Stdout);
    std::string out;
    char buf[256];
    if (!p.start(nullptr)) return out;
    for (std::ptrdiff_t n; (n = p.readStderr(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    p.wait();
    return out;
  });
  sigaction(SIGPIPE, &before, nullptr);
  // The mask is hexadecimal and signal n is bit n - 1. SIGPIPE is 13 on Linux, so the bit is
  // 0x1000.
  const unsigned long long pipeBit = 1ull << (SIGPIPE - 1);
  EXPECT_EQ(viaRun & pipeBit, 0u);
  EXPECT_EQ(viaProcess & pipeBit, 0u);
}

TEST(ProcessHandle, ReadsStderrWhileRunning) {
  Process p(sh("echo one >&2; echo two >&2; echo hidden; exit 2"));
  std::string error;
  ASSERT_TRUE(p.start(&error)) << error;
  std::string text;
  char buf[16];
  // The buffer is smaller than a long output could be, so reads are appended until one returns
  // zero or less. Reading before wait lets the child finish writing.
  for (std::ptrdiff_t n; (n = p.readStderr(buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  auto r = p.wait();
  EXPECT_EQ(text, "one\ntwo\n");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 2);
}

TEST(ProcessHandle, KillFromAnotherThreadEndsItQuickly) {
  // exec puts sleep in the shell's place, so the kill hits the process that holds the stderr pipe.
  // As a child of the shell, sleep would survive and keep the read loop below waiting for 30
  // seconds.
  Process p(sh("echo started >&2; exec sleep 30"));
  ASSERT_TRUE(p.start(nullptr));
  auto begin = std::chrono::steady_clock::now();
  std::thread killer([&] {
    std::this_thread::sleep_for(200ms);
    p.kill();
  });
  char buf[256];
  while (p.readStderr(buf, sizeof buf) > 0) {
  }
  auto r = p.wait();
  // The thread uses p by reference, so it must be joined before p goes out of scope; destroying an
  // unjoined std::thread would also end the program.
  killer.join();
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.errorText(), "signal: killed");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  p.kill();  // after the end: nothing happens
}

TEST(ProcessHandle, KillBeforeStartKeepsItFromStarting) {
  Process p(sh("exit 0"));
  p.kill();
  std::string error;
  // A kill that comes before start is remembered: start refuses, gives a reason, and no child is
  // made.
  EXPECT_FALSE(p.start(&error));
  EXPECT_FALSE(p.started());
  EXPECT_FALSE(error.empty());
}

TEST(ProcessHandle, ProgramThatDoesNotExist) {
  Process p(Command{"corvane-no-such-program", {}, {}});
  std::string error;
  EXPECT_FALSE(p.start(&error));
  EXPECT_FALSE(error.empty());
  p.kill();
}

TEST(ProcessHandle, NoZombieRemains) {
  pid_t self = getpid();
  for (int i = 0; i < 5; ++i) {
    Process p(sh("exit 0"));
    ASSERT_TRUE(p.start(nullptr));
    p.wait();
  }
  startDetached(sh("exit 0"));
  // A detached child has no handle to wait on, so it is reaped in the background and needs a
  // moment. ps then lists the children of this process, itself included, and a state with Z would
  // be a zombie.
  std::this_thread::sleep_for(300ms);
  auto r = run(Command{"ps", {"-o", "stat=", "--ppid", std::to_string(self)}, {}}, Capture::Stdout);
  EXPECT_EQ(r.output.find('Z'), std::string::npos) << r.output;
}

TEST(DesktopCommands, OpenersAndNotification) {
  EXPECT_EQ(fileManagerCommand("/out dir"), (Command{"xdg-open", {"/out dir"}, {}}));
  EXPECT_EQ(browserCommand("https://x.example"), (Command{"xdg-open", {"https://x.example"}, {}}));
  auto n = notificationCommand("-完成 1/2");
  EXPECT_EQ(n.program, "notify-send");
  ASSERT_GE(n.args.size(), 2u);
  EXPECT_EQ(n.args[n.args.size() - 2], "Corvane");
  EXPECT_EQ(n.args.back(), "-完成 1/2");
  // The separator has to stand directly before the title and the message, which is why places are
  // counted from the end.
  EXPECT_EQ(n.args[n.args.size() - 3], "--");
}

}  // namespace
}  // namespace corvane::platform
