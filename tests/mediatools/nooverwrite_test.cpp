#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <filesystem>
#include <functional>
#include <map>

#include "media_env.h"
#include "mediatools/mediatools.h"
#include "subtitle/subtitle.h"
#include "sync/sync.h"

// Every single-file tool writes beside what stands at its output name, never over it:
// a file the user made there, or the tool's own source under that name.
namespace corvane {
namespace {

using namespace mediatest;
namespace fs = std::filesystem;

const std::string kSrt = "1\n00:00:01,000 --> 00:00:02,000\n你好\n\n2\n00:00:02,500 --> 00:00:03,000\nHi\n";

uint64_t checksum(const std::string& bytes) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// Every file under root (links as what they name) with its checksum.
std::map<std::string, uint64_t> checksums(const std::string& root) {
  std::map<std::string, uint64_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[entry.path().string()] = checksum(readFile(entry.path().string()));
  }
  return out;
}

struct Tool {
  const char* name;
  std::string source;   // the file the tool reads, inside the case's folder
  std::string planned;  // where its output goes when the name is free
  std::function<bool(App&)> run;
  size_t outputsPerRun = 1;  // the subtitle extraction writes every track: two here
};

// The tools, each reading from in/ and writing into out/ (the batch conversion and the
// synced save write beside their source).
std::vector<Tool> tools(const std::string& root) {
  const std::string in = root + "/in", out = root + "/out";
  fs::create_directories(in);
  fs::create_directories(out);
  const std::string srt = in + "/plain.srt";
  writeFile(srt, kSrt);
  const std::string clip = in + "/clip.mp4";
  copyFile(media().clip, clip);
  const std::string tracks = root + "/tracks/film.mkv";
  fs::create_directories(root + "/tracks");
  copyFile(media().tracks, tracks);
  return {
      {"ConvertSubtitle", srt, out + "/plain.ass", [=](App& app) { return ConvertSubtitle(app, srt, out); }},
      {"BatchConvertSubtitles", srt, in + "/plain.ass",
       [=](App& app) { return BatchConvertSubtitles(app, in, "ass") == 1; }},
      {"ShiftSubtitleFile", srt, out + "/" + shiftedFileName(srt, 1.5),
       [=](App& app) { return ShiftSubtitleFile(app, srt, out, 1.5); }},
      {"SaveSyncedSubtitle", srt, syncedFilePath(srt),
       [=](App& app) { return SaveSyncedSubtitle(app, srt, 0.5, 1.0, ""); }},
      {"ExtractAudio", clip, out + "/clip.aac", [=](App& app) { return ExtractAudio(app, in, out, "aac"); }},
      {"ExtractSubtitles", tracks, out + "/film.track0.ass",
       [=](App& app) { return ExtractSubtitles(app, root + "/tracks", out); }, 2},
      {"EditMetadata", clip, out + "/" + metadataOutputName(clip),
       [=](App& app) { return EditMetadata(app, clip, out, "标题", "2024", ""); }},
      {"TrimVideo", clip, out + "/" + trimOutputName(clip, "00:00:00", "00:00:01"),
       [=](App& app) { return TrimVideo(app, clip, out, "00:00:00", "00:00:01", true); }},
      {"TakeScreenshot", clip, out + "/" + screenshotOutputName(clip, "00:00:01"),
       [=](App& app) { return TakeScreenshot(app, clip, out, "00:00:01"); }},
      {"GenerateThumbnailGrid", clip, out + "/" + gridOutputName(clip, 2, 2),
       [=](App& app) { return GenerateThumbnailGrid(app, clip, out, 2, 2); }},
  };
}

// What stands at the output name before the run.
enum class Occupant {
  UserFile,    // the user's own file of that name
  SourceLink,  // the source itself under that name: a hard link to it
  SourceSymlink,
};

TEST(NeverOverwrite, EverySingleFileToolWritesBesideWhatStandsThere) {
  const std::pair<Occupant, const char*> occupants[] = {
      {Occupant::UserFile, "an existing output"},
      {Occupant::SourceLink, "the source as its own output (hard link)"},
      {Occupant::SourceSymlink, "the source as its own output (symbolic link)"},
  };
  for (const auto& [occupant, what] : occupants) {
    TempDir dir;
    for (const Tool& tool : tools(dir.path())) {
      SCOPED_TRACE(std::string(tool.name) + ", " + what);
      switch (occupant) {
        case Occupant::UserFile:
          writeFile(tool.planned, "the user's edited file");
          break;
        case Occupant::SourceLink:
          ASSERT_EQ(::link(tool.source.c_str(), tool.planned.c_str()), 0);
          break;
        case Occupant::SourceSymlink:
          ASSERT_EQ(::symlink(tool.source.c_str(), tool.planned.c_str()), 0);
          break;
      }
      const auto before = checksums(dir.path());
      // Several tools share a source, so each hard link adds to its count.
      const auto links = fs::hard_link_count(tool.source);
      const std::string sourceBytes = readFile(tool.source);
      // Run twice: the second run must not take the first run's file either.
      for (int n = 2; n <= 3; ++n) {
        LoggedApp logged;
        ASSERT_TRUE(tool.run(logged.app));
        const std::string expected = numberedPath(tool.planned, n);
        EXPECT_TRUE(exists(expected)) << expected;
        EXPECT_GT(fs::file_size(expected), 0u);
        // The log names the file written, after a warning that says why.
        const auto warns = logged.logs.messages("warn");
        const auto oks = logged.logs.messages("ok");
        ASSERT_FALSE(oks.empty());
        const std::string name = fs::path(expected).filename().string();
        bool named = false;
        for (const auto& line : oks) named = named || line.find("→ " + name) != std::string::npos;
        EXPECT_TRUE(named) << oks.front();
        ASSERT_FALSE(warns.empty());
        EXPECT_NE(warns.front().find("另存为 " + name), std::string::npos) << warns.front();
      }
      // Every file that stood before is byte for byte as it was; only the new ones came.
      const auto after = checksums(dir.path());
      for (const auto& [path, sum] : before) {
        ASSERT_TRUE(after.count(path) != 0) << path;
        EXPECT_EQ(after.at(path), sum) << path;
      }
      EXPECT_EQ(after.size(), before.size() + 2 * tool.outputsPerRun);
      EXPECT_EQ(readFile(tool.source), sourceBytes);
      if (occupant == Occupant::SourceSymlink) {
        EXPECT_TRUE(fs::is_symlink(tool.planned));
      }
      if (occupant == Occupant::SourceLink) {
        EXPECT_EQ(fs::hard_link_count(tool.source), links);
      }
    }
  }
}

// With the name free the plain name is written and no warning is given.
TEST(NeverOverwrite, AFreeNameIsTakenAsItIs) {
  TempDir dir;
  for (const Tool& tool : tools(dir.path())) {
    SCOPED_TRACE(tool.name);
    LoggedApp logged;
    ASSERT_TRUE(tool.run(logged.app));
    EXPECT_TRUE(exists(tool.planned));
    EXPECT_FALSE(exists(numberedPath(tool.planned, 2)));
    EXPECT_TRUE(logged.logs.messages("warn").empty());
    fs::remove(tool.planned);
  }
}

// A full disk where the output goes: each tool fails, says so, and leaves the user's
// file at the output name and the sources as they were, with no temporary file behind.
TEST(NeverOverwrite, AFullDiskLeavesEveryFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempDir dir;
  const auto all = tools(dir.path());
  const std::string out = dir.path() + "/out";
  if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=128k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{out};
  for (const Tool& tool : all) {
    if (tool.planned.rfind(out + "/", 0) != 0) continue;  // writes beside its source, not on the small disk
    SCOPED_TRACE(tool.name);
    writeFile(tool.planned, "the user's edited file");
    {
      // Whatever room is left goes to a filler, so the tool's first write fails.
      std::ofstream filler(out + "/filler", std::ios::binary | std::ios::app);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) filler.flush();
    }
    const auto before = checksums(dir.path());
    LoggedApp logged;
    EXPECT_FALSE(tool.run(logged.app));
    EXPECT_FALSE(logged.logs.messages("error").empty() && logged.logs.messages("warn").empty());
    EXPECT_EQ(checksums(dir.path()), before);
    fs::remove(out + "/filler");
    fs::remove(tool.planned);
  }
}

}  // namespace
}  // namespace corvane
