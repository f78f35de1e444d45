// corvane-cli's @FILE and @- arguments: a cue list far larger than one command-line
// argument may hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

struct CliRun {
  int status = -1;
  std::string out;
};

// corvane-cli with standard input from a file (the null device when empty).
CliRun runCli(const std::vector<std::string>& args, const std::string& stdinPath, const std::string& outPath) {
  std::vector<char*> argv;
  std::string program = CORVANE_CLI_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  CliRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  readWholeFile(outPath, run.out);
  return run;
}

class CliArgsTest : public SubtitleTest {};

TEST_F(CliArgsTest, ArgumentsFromFilesAndStandardInput) {
  // 3,000 cues: far over the 128 KiB one argument may hold.
  std::vector<SubtitleEntry> cues;
  std::string srt;
  for (int i = 1; i <= 3000; ++i) {
    cues.push_back(srtCue(i, "00:00:01,000", "00:00:02,000", "第 " + std::to_string(i) + " 条字幕，足够长的一行文本"));
  }
  const std::string list = json(cues).dump();
  ASSERT_GT(list.size(), size_t{128 * 1024});
  const std::string listFile = write("cues.json", list);
  const std::string target = dir / "big.srt";
  const std::string targetArg = write("target.json", json(target).dump());

  auto saved = runCli({"call", "SaveSubtitle", json("").dump(), "@" + targetArg, "@" + listFile}, "", dir / "o1");
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.out, "true\n");
  EXPECT_EQ(LoadSubtitle(app, target).size(), 3000u);

  // The list from standard input.
  const std::string target2 = dir / "big2.srt";
  auto piped = runCli({"call", "SaveSubtitle", json("").dump(), json(target2).dump(), "@-"}, listFile, dir / "o2");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "true\n");
  EXPECT_EQ(read(target2), read(target));

  // A path from standard input, the optional encoding left out or given.
  const std::string pathArg = write("path.json", json(target).dump());
  auto loaded = runCli({"call", "LoadSubtitle", "@-"}, pathArg, dir / "o3");
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(json::parse(loaded.out).size(), 3000u);
  auto withEncoding = runCli({"call", "LoadSubtitle", "@-", "\"UTF-8\""}, pathArg, dir / "o4");
  EXPECT_EQ(json::parse(withEncoding.out).size(), 3000u);

  // What cannot be read is refused before the call.
  EXPECT_EQ(runCli({"call", "LoadSubtitle", "@" + (dir / "missing.json")}, "", dir / "o5").status, 2);
  EXPECT_EQ(runCli({"call", "SaveSubtitle", "@-", "@-", "[]"}, pathArg, dir / "o6").status, 2);
  EXPECT_EQ(runCli({"call", "LoadSubtitle", json(target).dump(), "\"\"", "\"\""}, "", dir / "o7").status, 2);
}

}  // namespace
}  // namespace corvane::subtest
