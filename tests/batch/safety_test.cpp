// Faults that must never cost the user a file: every case records the checksums of
// the input folder (and of any bystander file) before and after the batch.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "app/runner.h"
#include "batch/batch.h"
#include "ffcmd/mediaread.h"
#include "ffcmd/probe.h"
#include "platform/folderlock.h"
#include "tests/batch/batch_env.h"

namespace corvane {
namespace {

using testing::BatchHost;
using testing::kSrt;
using testing::listNames;
using testing::putVideo;
using Names = std::vector<std::string>;
using Sums = std::map<std::string, uint64_t>;

// An unreadable or missing file gives 0, so a file absent both before and after compares equal.
// Reading as unsigned char keeps bytes above 127 from being sign-extended, and the product wraps
// at 64 bits as the hash requires.
uint64_t checksum(const std::string& path) {
  std::string content;
  if (!readWholeFile(path, content)) return 0;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : content) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Name -> checksum of the regular files of a folder (FIFOs and links by name only).
Sums sums(const std::string& dir) {
  // A folder that does not exist counts as empty, so the sums can be taken before the batch has
  // created its output folder.
  Sums out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // symlink_status looks at the entry itself. A link is therefore not read through, and a FIFO
    // is not opened, which would block without a writer; both get the constant 1. A change behind
    // a link does not show here, so FaultTable checks the link's target on its own.
    auto st = std::filesystem::symlink_status(e.path());
    out[e.path().filename().string()] = std::filesystem::is_regular_file(st) ? checksum(e.path().string()) : 1;
  }
  return out;
}

bool makeMedia(const std::string& path, int seconds, const std::string& size) {
  // A test picture with a tone, both of the given length. At 10 frames a second, -g 10 puts a key
  // frame at least once a second. Callers assert on the result, since false means there is no
  // usable file to test with.
  auto r = platform::run(
      {"ffmpeg",
       {"-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
        "sine=duration=" + std::to_string(seconds), "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-g",
        "10", "-c:a", "aac", path},
       {}},
      platform::Capture::Combined);
  return r.succeeded();
}

// Adds short ways to fill the input folder and to find the trash. The helpers are public because
// the functions in the fault table get the fixture as an argument and call them from outside.
class SafetyTest : public testing::BatchFixture {
 public:
  void SetUp() override {
    BatchFixture::SetUp();
    options.Format = "mkv";
  }
  void video(const std::string& name) { putVideo(in + "/" + name); }
  void sub(const std::string& name) { writeWholeFile(in + "/" + name, kSrt); }
  // XDG_DATA_HOME must be set, as a std::string cannot be built from a null pointer; the static
  // object in private_home.cpp sets it. The trash keeps its records beside this folder, so tests
  // that clear it remove the parent.
  std::string trashFiles() const { return std::string(getenv("XDG_DATA_HOME")) + "/Trash/files"; }

};

// The batch did what the preview said: the same videos in the same order, the same
// output names, the same skips, the same videos left without a subtitle.
void expectPlanFollowed(const json& plan, const BatchHost& host) {
  // Rebuilds what the batch did from its log. rfind with position 0 is a starts-with test, and
  // strlen counts bytes, as substr does, so the multi-byte prefixes are cut off exactly. The texts
  // must match the batch's wording to the letter.
  Names videos, outputs, skips, unmatched;
  for (const auto& line : host.logLines()) {
    if (line.rfind("info: 视频: ", 0) == 0) videos.push_back(line.substr(std::strlen("info: 视频: ")));
    if (line.rfind("info: 输出: ", 0) == 0) outputs.push_back(line.substr(std::strlen("info: 输出: ")));
    if (line == "warn: 跳过（文件名含硬压关键词）") skips.push_back(line.substr(std::strlen("warn: ")));
    if (line.rfind("warn: 未找到匹配的字幕，已跳过: ", 0) == 0) {
      unmatched.push_back(line.substr(std::strlen("warn: 未找到匹配的字幕，已跳过: ")));
    }
  }
  if (!host.logged("info: 扫描文件...")) return;  // refused before looking at the folder
  Names planVideos, planOutputs, planSkips, planUnmatched;
  // The planned pairs count only if the batch logged this line. Without it the planned lists stay
  // empty, so the batch must have logged no video either; unmatched videos are compared in both
  // cases.
  if (host.loggedPrefix("info: 共 ")) {
    for (const auto& pair : plan["pairs"]) {
      planVideos.push_back(baseName(pair["video"].get<std::string>()));
      if (!pair["skip"].get<std::string>().empty()) planSkips.push_back(pair["skip"].get<std::string>());
      if (!pair["output"].get<std::string>().empty()) planOutputs.push_back(baseName(pair["output"].get<std::string>()));
    }
  }
  for (const auto& video : plan["unmatchedVideos"]) planUnmatched.push_back(baseName(video.get<std::string>()));
  // Pairs that run at once log in any order; a pair that fails before naming its
  // output logs none, but never one the plan did not give it.
  for (auto* list : {&videos, &planVideos, &outputs, &planOutputs}) std::sort(list->begin(), list->end());
  EXPECT_EQ(videos, planVideos);
  for (const auto& output : outputs) {
    EXPECT_TRUE(std::binary_search(planOutputs.begin(), planOutputs.end(), output)) << output;
  }
  if (host.loggedPrefix("ok: 全部完成")) {
    EXPECT_EQ(outputs, planOutputs);
  }
  // Skips all carry the same text, so their order cannot matter. Unmatched videos are not sorted
  // and must come in the plan's order.
  EXPECT_EQ(skips, planSkips);
  EXPECT_EQ(unmatched, planUnmatched);
}

// Each case: the folder, the batch's answer, the names that must be left in the
// input folder byte for byte, the lines that must be logged, and the outputs.
TEST_F(SafetyTest, FaultTable) {
  struct Case {
    const char* name;
    // Called with the fixture after folders and options were reset, once for each value of jobs,
    // so it must build its whole folder every time.
    std::function<void(SafetyTest&)> setUp;
    // In these cases false means that no pair succeeded; one failure beside a success still gives
    // true.
    bool result;
    Names kept;  // input files that must stay, unchanged
    Names logs;  // lines that must appear
    Names outputs;
  };
  const std::string show = "[Grp] Show - 0";
  const std::vector<Case> cases = {
      {"season folder: the episode without subtitle stays",
       [&](SafetyTest& t) {
         // Five videos, but subtitles only for 1 to 4, and two of them for episode 1. That makes
         // four pairs; video 5 and the second subtitle of episode 1 belong to none, so both must
         // stay when the sources of finished pairs are moved away.
         for (int e = 1; e <= 5; ++e) t.video(show + std::to_string(e) + " [1080p].mkv");
         t.sub(show + "1 [1080p].chs.srt");
         t.sub(show + "1 [1080p].cht.srt");
         for (int e = 2; e <= 4; ++e) t.sub(show + std::to_string(e) + " [1080p].chs.srt");
       },
       true,
       {show + "5 [1080p].mkv", show + "1 [1080p].cht.srt"},
       {"warn: 未找到匹配的字幕，已跳过: " + show + "5 [1080p].mkv", "warn: 完成 4/4，0 个失败，1 个跳过"},
       {"Show.-.01.内封中字.mkv", "Show.-.02.内封中字.mkv", "Show.-.03.内封中字.mkv", "Show.-.04.内封中字.mkv"}},
      {"A never takes B's subtitle",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.video("B.mkv");
         t.sub("B.srt");
       },
       true,
       {"A.mkv"},
       {"warn: 未找到匹配的字幕，已跳过: A.mkv", "warn: 完成 1/1，0 个失败，1 个跳过"},
       {"B.内封中字.mkv"}},
      {"ep1 never takes ep10's subtitle",
       [](SafetyTest& t) {
         // Two videos keep the one-and-one rule out, so the names decide, and the 0 after ep1 in
         // ep10 is a digit.
         t.video("ep1.mkv");
         t.video("ep2.mkv");
         t.sub("ep10.srt");
       },
       false,
       {"ep1.mkv", "ep2.mkv", "ep10.srt"},
       {"warn: 未找到匹配的字幕，已跳过: ep1.mkv", "error: 无法配对视频和字幕"},
       {}},
      {"a single film: one video and one subtitle whatever their names",
       [](SafetyTest& t) {
         t.video("The.Movie.2019.1080p.BluRay.x264-GRP.mkv");
         t.sub("The Movie (2019).chs.srt");
       },
       true,
       {},
       {"info: 仅有一个视频和一个字幕，不论名称直接配对", "ok: 全部完成，共 1 个文件"},
       {"The.Movie.2019.1080p.-GRP.内封中字.mkv"}},
      {"a cue after the end of the picture: the subtitle runs longer, the pair passes",
       [](SafetyTest& t) {
         t.video("Late.mkv");
         writeWholeFile(t.in + "/Late.srt", "1\n00:00:04,000 --> 00:00:05,000\nAfter the end\n\n");
       },
       true,
       {},
       {"ok: 全部完成，共 1 个文件"},
       {"Late.内封中字.mkv"}},
      {"one pair fails while the other succeeds",
       [](SafetyTest& t) {
         writeWholeFile(t.in + "/A.mkv", "not a video at all");
         t.sub("A.srt");
         t.video("B.mkv");
         t.sub("B.srt");
       },
       true,
       {"A.mkv", "A.srt"},
       {"warn: 完成 1/2，1 个失败"},
       {"B.内封中字.mkv"}},
      {"two pairs whose template gives one name",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         t.video("B.mkv");
         t.sub("B.srt");
         // Both pairs ask for same.mkv, and the later one gets (2). With two jobs either pair may
         // be first, so only the two names are fixed, not which video is behind them.
         t.options.FilenameTmpl = "same";
       },
       true,
       {},
       {"ok: 全部完成，共 2 个文件"},
       {"same (2).mkv", "same.mkv"}},
      {"Witchcraft is not a hard-sub marker",
       [](SafetyTest& t) {
         t.video("Witchcraft Works - 01.mkv");
         t.sub("Witchcraft Works - 01.srt");
       },
       true,
       {},
       {"ok: 全部完成，共 1 个文件"},
       {"Witchcraft.Works.-.01.内封中字.mkv"}},
      {"a marked video is skipped, not failed",
       [](SafetyTest& t) {
         t.video("Movie [HC].mkv");
         t.sub("Movie [HC].srt");
         t.video("Other.mkv");
         t.sub("Other.srt");
       },
       true,
       {"Movie [HC].mkv", "Movie [HC].srt"},
       {"warn: 跳过（文件名含硬压关键词）", "warn: 完成 1/1，0 个失败，1 个跳过"},
       {"Other.内封中字.mkv"}},
      {"truncated source: the encoder ends well, the short output is refused",
       [](SafetyTest& t) {
         ASSERT_TRUE(makeMedia(t.in + "/Cut.mkv", 20, "320x240"));
         // The front of the file stays whole and the data simply ends after two fifths of the
         // bytes. The encoder can then finish without an error, so it takes the comparison of
         // output and source to reveal the loss.
         std::filesystem::resize_file(t.in + "/Cut.mkv", std::filesystem::file_size(t.in + "/Cut.mkv") * 2 / 5);
         t.sub("Cut.srt");
       },
       false,
       {"Cut.mkv", "Cut.srt"},
       {"warn: 完成 0/1，1 个失败"},
       {}},
      {"output name is a link to another file: the link and its target stay",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         writeWholeFile(t.root / "target.bin", "the user's other file");
         std::filesystem::create_directories(t.out);
         // The output folder is made here because the link must be in place before the batch picks
         // a name. target.bin lies outside that folder, and its checksum is compared separately.
         std::filesystem::create_symlink(t.root / "target.bin", t.out + "/A.内封中字.mkv");
       },
       true,
       {},
       {"warn: 输出文件名重复，已改为: A.内封中字 (2).mkv"},
       {"A.内封中字 (2).mkv", "A.内封中字.mkv"}},
      {"an unrelated file at the output name stays",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         std::filesystem::create_directories(t.out);
         writeWholeFile(t.out + "/A.内封中字.mkv", "not ours");
       },
       true,
       {},
       {"warn: 输出文件名重复，已改为: A.内封中字 (2).mkv"},
       {"A.内封中字 (2).mkv", "A.内封中字.mkv"}},
      {"a template with ../ stays inside the output folder",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         // Each .. and each / becomes one underscore: ../../A/x turns into ____A_x, a plain name
         // without a folder part.
         t.options.FilenameTmpl = "../../{name}/x";
       },
       true,
       {},
       {"info: 输出: ____A_x.mkv"},
       {"____A_x.mkv"}},
      {"empty input folder path",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         t.options.InputDir = "";
       },
       false,
       {"A.mkv", "A.srt"},
       {"error: 未选择输入目录"},
       {}},
      {"empty output folder path",
       [](SafetyTest& t) {
         t.video("A.mkv");
         t.sub("A.srt");
         t.options.OutputDir = "";
       },
       false,
       {"A.mkv", "A.srt"},
       {"error: 未选择输出目录"},
       {}},
      {"a FIFO named like a video is not media",
       [](SafetyTest& t) {
         // ASSERT_EQ leaves only this function, so the loop checks for a fatal failure after the
         // call. With the FIFO not counted as a video, A.mkv faces two subtitles and must take its
         // own by name; Pipe.srt stays.
         ASSERT_EQ(::mkfifo((t.in + "/Pipe.mp4").c_str(), 0644), 0);
         t.sub("Pipe.srt");
         t.video("A.mkv");
         t.sub("A.srt");
       },
       true,
       {"Pipe.srt"},
       {"ok: 全部完成，共 1 个文件"},
       {"A.内封中字.mkv"}},
  };
  for (int jobs : {1, 2})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
    // Options, folders and host outlive a case. What the cases change is put back here, so a new
    // case that edits another option needs its reset here too. The output folder is removed and
    // not made again, as the batch has to create it itself.
    options.Jobs = jobs;
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    std::filesystem::remove(root / "target.bin");
    std::filesystem::create_directories(in);
    host.clear();
    options.InputDir = in;
    options.OutputDir = out;
    options.FilenameTmpl = "";
    c.setUp(*this);
    if (::testing::Test::HasFatalFailure()) return;
    const Sums before = sums(in);
    const uint64_t targetBefore = checksum(root / "target.bin");
    // Empty unless the case put something there. In the check after the batch, operator[] gives 0
    // for a name that has vanished, so a lost file fails like a changed one.
    const Sums outBefore = sums(out);
    // The preview must come before the batch, which moves finished sources away and would change
    // what there is to plan.
    const json plan = PreviewBatch(options);
    EXPECT_EQ(sums(in), before) << "the preview touched the input folder";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessFiles(app, options), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    const Sums after = sums(in);
    for (const auto& name : c.kept) {
      // Guards the table itself: a misspelt name would otherwise reach at(), which throws.
      ASSERT_TRUE(before.count(name)) << name;
      ASSERT_TRUE(after.count(name)) << "lost: " << name;
      EXPECT_EQ(after.at(name), before.at(name)) << "changed: " << name;
    }
    for (const auto& line : c.logs) EXPECT_TRUE(host.logged(line)) << line;
    EXPECT_EQ(listNames(out), c.outputs);
    // Nothing that stood in the output folder before changed, nothing left outside it.
    for (const auto& [name, sum] : outBefore) EXPECT_EQ(sums(out)[name], sum) << name;
    EXPECT_EQ(checksum(root / "target.bin"), targetBefore);
    // Catches temporary files and outputs written beside the two folders, for instance through a
    // template with ../.
    for (const auto& name : listNames(root.path())) {
      EXPECT_TRUE(name == "in" || name == "out" || name == "target.bin") << "written outside: " << name;
    }
    if (!c.result) {
      // A failed batch keeps every input file as it was.
      EXPECT_EQ(after, before);
    }
    expectPlanFollowed(plan, host);
  }
}

TEST_F(SafetyTest, TruncatedSourceSaysWhy) {
  ASSERT_TRUE(makeMedia(in + "/Cut.mkv", 20, "320x240"));
  std::filesystem::resize_file(in + "/Cut.mkv", std::filesystem::file_size(in + "/Cut.mkv") * 2 / 5);
  sub("Cut.srt");
  const Sums before = sums(in);
  EXPECT_FALSE(ProcessFiles(app, options));
  EXPECT_EQ(sums(in), before);
  EXPECT_TRUE(listNames(out).empty());  // the temporary file is gone too
  bool said = false;
  for (const auto& l : host.logLines()) {
    // The reason must stand in the same log entry as the failure, on a line below it.
    if (l.rfind("error: 失败 (", 0) == 0 && l.find("\n输出校验失败: ") != std::string::npos) said = true;
  }
  EXPECT_TRUE(said);
  ASSERT_EQ(host.history().size(), 1u);
  EXPECT_FALSE(host.history()[0].Ok);
}

TEST_F(SafetyTest, SourceActions) {
  struct Case {
    const char* action;
    bool inTrash;
    bool inFolder;
  };
  // The empty action behaves as trash. With delete neither flag is set, so the sources must be in
  // neither place.
  const Case cases[] = {{"", true, false}, {"trash", true, false}, {"delete", false, false}, {"keep", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("action: ") + c.action);
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    // Cleared for each action because the trash is compared as a whole, and an A.mkv left from the
    // case before would count.
    std::filesystem::remove_all(dirName(trashFiles()));
    std::filesystem::create_directories(in);
    host.clear();
    video("A.mkv");
    sub("A.srt");
    const Sums before = sums(in);
    options.SourceAction = c.action;
    EXPECT_TRUE(ProcessFiles(app, options));
    EXPECT_EQ(listNames(out), Names{"A.内封中字.mkv"});
    EXPECT_EQ(sums(trashFiles()), c.inTrash ? before : Sums{});
    EXPECT_EQ(sums(in), c.inFolder ? before : Sums{});
  }
  host.clear();
  options.SourceAction = "shred";
  EXPECT_FALSE(ProcessFiles(app, options));
  // The whole log is this one line, so the refusal comes before the folder is scanned.
  EXPECT_EQ(host.logLines(), Names{"error: 未知的源文件处理方式: shred"});
}

TEST_F(SafetyTest, ASecondBatchOnTheSameFolderIsRefused) {
  for (const char* n : {"A", "B", "C"}) {
    video(std::string(n) + ".mkv");
    sub(std::string(n) + ".srt");
  }
  std::filesystem::remove_all(dirName(trashFiles()));
  const Sums before = sums(in);
  // While the first batch works on its first pair, a second one (through another
  // path to the same folder) asks for the folder.
  std::filesystem::create_directory_symlink(in, root / "alias");
  BatchHost secondHost;
  App second;
  second.startup(&secondHost);
  // Starts as true, so the test also fails if the second batch never runs.
  bool secondResult = true;
  host.stopAt = "视频: A.mkv";
  host.onStop = [&] {
    ProcessOptions o = options;
    // The alias is spelt differently but leads to the same folder, so the lock must recognise the
    // folder and not its path.
    o.InputDir = root / "alias";
    o.OutputDir = root / "out2";
    secondResult = ProcessFiles(second, o);
  };
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_FALSE(secondResult);
  EXPECT_EQ(secondHost.logLines(), Names{"error: 该输入目录正在处理中，请等待当前任务完成"});
  EXPECT_TRUE(host.logged("ok: 全部完成，共 3 个文件"));
  EXPECT_TRUE(app.runs().empty());
  EXPECT_EQ(listNames(out), (Names{"A.内封中字.mkv", "B.内封中字.mkv", "C.内封中字.mkv"}));
  EXPECT_FALSE(std::filesystem::exists(root / "out2"));
  // No pair lost: every source is in the trash, byte for byte.
  Sums trashed = sums(trashFiles());
  for (const auto& [name, sum] : before) EXPECT_EQ(trashed[name], sum) << name;

  // Another process is refused the same way while this one holds the folder.
  std::filesystem::remove_all(in);
  std::filesystem::create_directories(in);
  video("D.mkv");
  sub("D.srt");
  const Sums dBefore = sums(in);
  platform::FolderLock::Outcome outcome;
  // held must stay alive until the child process has ended, since it owns the lock that the child
  // runs into.
  auto held = platform::FolderLock::tryLock(in, outcome, nullptr);
  ASSERT_EQ(outcome, platform::FolderLock::Outcome::Locked);
  auto r = platform::run({CORVANE_CLI_PATH, {"mux", in, out}, {}}, platform::Capture::Combined);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.output.find("[error] 该输入目录正在处理中，请等待当前任务完成"), std::string::npos) << r.output;
  EXPECT_EQ(sums(in), dBefore);
  // Once the lock is given up, the folder can be locked again. The lock returned by the next call
  // is dropped at the end of its statement; only the outcome is looked at.
  held.reset();
  platform::FolderLock::tryLock(in, outcome, nullptr);
  EXPECT_EQ(outcome, platform::FolderLock::Outcome::Locked);
}

// A pipe put where a video was listed would hold the in-process read open forever.
TEST_F(SafetyTest, APipeInPlaceOfAVideoIsRefusedAtOnce) {
  const std::string fifo = in + "/Pipe.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string error;
  EXPECT_FALSE(readMediaFacts(fifo, {}, &error));
  EXPECT_EQ(error, "不是普通文件");
}

TEST_F(SafetyTest, AFullDiskKeepsTheSources) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string small = root / "small";
  std::filesystem::create_directories(small);
  // The source is asserted below to exceed 512 KiB, twice the size of this disk, so the output
  // runs out of space while it is written.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  // Declared after the mount succeeded, so a skip above unmounts nothing, while a failed assertion
  // or a normal end below does. It runs before the fixture is torn down, and MNT_DETACH detaches
  // the folder even if something still uses it.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  ASSERT_TRUE(makeMedia(in + "/Big.mkv", 20, "640x480"));
  ASSERT_GT(std::filesystem::file_size(in + "/Big.mkv"), 512u * 1024u);
  sub("Big.srt");
  const Sums before = sums(in);
  options.OutputDir = small;
  EXPECT_FALSE(ProcessFiles(app, options));
  EXPECT_EQ(sums(in), before);
  EXPECT_TRUE(listNames(small).empty()) << ::testing::PrintToString(listNames(small));  // nothing cut, no temporary file
  bool said = false;
  for (const auto& l : host.logLines()) {
    if (l.rfind("error: 失败 (", 0) == 0) said = true;
  }
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace corvane
