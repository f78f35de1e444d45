/*
 * Runs the command line program as a child process and checks what a first and a second interrupt
 * do to it. Each test writes shell scripts in place of ffprobe and ffmpeg, starts the program,
 * waits for a message in its captured stderr to know how far it got, sends SIGINT, then checks the
 * exit status and, for a stopped batch, the output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace corvane {
namespace {

using namespace std::chrono_literals;

void writeScript(const std::string& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before it is made executable.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// corvane-cli with a search path that holds only stand-in tools, its output in files.
class CliInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "bin").c_str(), 0755);
    mkdir((dir / "in").c_str(), 0755);
    // The batch reads its sources itself: the video must be real media; only the
    // encoder that the batch starts is a stand-in.
    auto made = platform::run({"ffmpeg",
                               {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=60",
                                "-c:v", "libx264", "-preset", "ultrafast", dir / "in/a.mkv"},
                               {}},
                              platform::Capture::Combined);
    ASSERT_TRUE(made.succeeded()) << made.output;
    std::ofstream(dir / "in/a.srt") << "1\n00:00:00,000 --> 00:00:01,000\nhi\n";
  }

  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {CORVANE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers refer to the strings in argv, which must not grow or change until posix_spawn
    // has returned.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::string path = "PATH=" + (dir / "bin");
    // PATH is the child's whole environment and holds only bin, so the scripts have to call sleep
    // by its full path.
    std::vector<char*> env = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  bool waitForText(const std::string& file, const std::string& text) {
    // 300 tries 50 ms apart: about 15 s before giving up.
    for (int i = 0; i < 300; ++i) {
      if (slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Exit status, or -1 when it did not end within the time.
  int waitExit(pid_t pid) {
    // About 10 s at 50 ms a try. A death by signal is reported as 128 + its number, as shells do;
    // past the limit the child is killed and reaped, so it does not outlive the test.
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  std::string record() const {
    return R"({"inputDir":")" + (dir / "in") + R"(","outputDir":")" + (dir / "out") + R"("})";
  }

  testing::TempDir dir;
};

TEST_F(CliInterrupt, FirstCtrlCStopsTheRunningBatch) {
  writeScript(dir / "bin/ffprobe", "echo '{\"format\":{\"duration\":\"60\"}}'\n");
  // The -version call succeeds at once, so only the encoding run hangs. exec replaces the shell,
  // so a signal sent to that process reaches sleep itself.
  writeScript(dir / "bin/ffmpeg", "[ \"$1\" = -version ] && exit 0\necho started >&2\nexec /bin/sleep 30\n");
  pid_t pid = start({"call", "ProcessFiles", record()});
  ASSERT_TRUE(waitForText(dir / "stderr", "输出: ")) << slurp(dir / "stderr");
  std::this_thread::sleep_for(300ms);  // let the encoder start
  kill(pid, SIGINT);
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_EQ(slurp(dir / "stdout"), "false\n");
  std::string events = slurp(dir / "stderr");
  EXPECT_NE(events.find(R"("msg":"已停止")"), std::string::npos) << events;
  EXPECT_EQ(events.find("全部完成"), std::string::npos);
}

TEST_F(CliInterrupt, SecondCtrlCEndsTheProgram) {
  // The check that ffmpeg runs cannot be stopped: the call goes on after the first Ctrl-C.
  writeScript(dir / "bin/ffprobe", "exit 0\n");
  writeScript(dir / "bin/ffmpeg", "exec /bin/sleep 30\n");
  pid_t pid = start({"call", "ProcessFiles", record()});
  ASSERT_TRUE(waitForText(dir / "stderr", "扫描文件...")) << slurp(dir / "stderr");
  kill(pid, SIGINT);
  ASSERT_TRUE(waitForText(dir / "stderr", "已停止"));
  int status = 0;
  // With WNOHANG, 0 means the child exists but has not ended.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // still running
  kill(pid, SIGINT);
  // 130 is 128 + 2, the number of SIGINT; waitExit gives it both for an exit with that status and
  // for a death by the signal.
  EXPECT_EQ(waitExit(pid), 130);
}

}  // namespace
}  // namespace corvane
