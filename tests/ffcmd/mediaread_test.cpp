#include "ffcmd/mediaread.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

bool ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"-v", "error", "-y"});
  auto r = platform::run({"ffmpeg", args, {}}, platform::Capture::Combined);
  EXPECT_TRUE(r.succeeded()) << r.output;
  return r.succeeded();
}

// Small files made once: picture and sound of known lengths, a subtitle that runs
// past the picture, a transport stream whose clock does not start at zero.
class MediaReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    const std::string d = dir_->path();
    writeSrt(d + "/late.srt");
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
            "sine=duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", d + "/av.mp4"});
    ffmpeg({"-i", d + "/av.mp4", "-i", d + "/late.srt", "-map", "0", "-map", "1", "-c", "copy", "-c:s", "srt",
            d + "/late.mkv"});
    ffmpeg({"-i", d + "/av.mp4", "-c", "copy", "-output_ts_offset", "10", d + "/offset.ts"});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-c:v", "libx264", "-preset",
            "ultrafast", "-g", "25", d + "/long.mkv"});
    // Keyframes ten seconds apart, as encoders write them by default; the subtitle's
    // cues are the only index entries between them. The sound of one stops early.
    writeSubtitleEverySecond(d + "/seconds.srt", 20);
    for (const char* sound : {"20", "6"}) {
      const std::string base = d + "/sparse" + sound;
      ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-f", "lavfi", "-i",
              std::string("sine=duration=") + sound, "-c:v", "libx264", "-preset", "ultrafast", "-g", "100",
              "-bf", "2", "-c:a", "aac", base + ".mp4"});
      ffmpeg({"-i", base + ".mp4", "-i", d + "/seconds.srt", "-map", "0", "-map", "1", "-c", "copy", "-c:s",
              "srt", base + ".sub.mkv"});
      ffmpeg({"-i", base + ".mp4", "-map", "0", "-c", "copy", base + ".mkv"});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static void writeSrt(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("1\n00:00:04,000 --> 00:00:05,000\nlate\n\n", f);
    std::fclose(f);
  }
  static void writeSubtitleEverySecond(const std::string& path, int seconds) {
    FILE* f = std::fopen(path.c_str(), "w");
    for (int i = 0; i < seconds; ++i) std::fprintf(f, "%d\n00:00:%02d,000 --> 00:00:%02d,500\ncue\n\n", i + 1, i, i);
    std::fclose(f);
  }
  static std::string path(const std::string& name) { return dir_->path() + "/" + name; }

  static testing::TempDir* dir_;
};
testing::TempDir* MediaReadTest::dir_ = nullptr;

TEST_F(MediaReadTest, StreamsAndTheirOwnEnds) {
  struct Case {
    const char* file;
    int video, audio, subtitle;
    double picture, sound;
  };
  const Case cases[] = {
      {"av.mp4", 1, 1, 0, 2.0, 3.0},
      // The container runs to the subtitle's last cue; picture and sound do not.
      {"late.mkv", 1, 1, 1, 2.0, 3.0},
      {"offset.ts", 1, 1, 0, 2.0, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (double tail : {-1.0, 0.0, 1.0}) {
      SCOPED_TRACE(tail);
      std::string error;
      auto facts = readMediaFacts(path(c.file), {tail}, &error);
      ASSERT_TRUE(facts) << error;
      EXPECT_EQ(facts->videoStreams, c.video);
      EXPECT_EQ(facts->audioStreams, c.audio);
      EXPECT_EQ(facts->subtitleStreams, c.subtitle);
      ASSERT_TRUE(facts->pictureEnd);
      ASSERT_TRUE(facts->soundEnd);
      EXPECT_NEAR(*facts->pictureEnd, c.picture, 0.15);
      EXPECT_NEAR(*facts->soundEnd, c.sound, 0.15);
      EXPECT_NEAR(*facts->soundEndOf(0), c.sound, 0.15);
      EXPECT_FALSE(facts->soundEndOf(1));
    }
  }
  auto late = readMediaFacts(path("late.mkv"), {}, nullptr);
  ASSERT_TRUE(late);
  EXPECT_GT(late->duration, 4.9);
}

// A file cut short keeps the length its header claims; the packets tell the truth.
TEST_F(MediaReadTest, ACutFileEndsWhereItsPacketsEnd) {
  const std::string cut = path("cut.mkv");
  std::filesystem::copy_file(path("long.mkv"), cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  // Where the seek cannot reach, the read starts earlier: never a time the file lacks.
  auto facts = readMediaFacts(cut, {15.0}, nullptr);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(!facts->pictureEnd || *facts->pictureEnd < 15.0);
  facts = readMediaFacts(cut, {0.0}, nullptr);
  ASSERT_TRUE(facts);
  ASSERT_TRUE(facts->pictureEnd);
  EXPECT_LT(*facts->pictureEnd, 15.0);
}

// A read of the tail alone tells the same ends as a read of the whole file for every
// stream that reaches the tail; a stream that stops before it is never seen reaching it.
TEST_F(MediaReadTest, TheTailAloneTellsTheEnds) {
  for (const char* file : {"sparse20.mp4", "sparse20.mkv", "sparse20.sub.mkv", "sparse6.mp4", "sparse6.mkv",
                           "sparse6.sub.mkv", "long.mkv"}) {
    SCOPED_TRACE(file);
    auto whole = readMediaFacts(path(file), {0.0}, nullptr);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->pictureEnd);
    for (double tail : {4.0, 9.5, 12.0, 16.3, 18.0}) {
      SCOPED_TRACE(tail);
      auto near = readMediaFacts(path(file), {tail}, nullptr);
      ASSERT_TRUE(near);
      auto same = [&](std::optional<double> full, std::optional<double> seen) {
        if (full && *full >= tail + 0.5) {
          ASSERT_TRUE(seen);
          EXPECT_NEAR(*seen, *full, 1e-6);
        } else {
          EXPECT_TRUE(!seen || *seen < tail + 0.5);
        }
      };
      same(whole->pictureEnd, near->pictureEnd);
      same(whole->soundEnd, near->soundEnd);
    }
  }
}

TEST_F(MediaReadTest, WhatCannotBeRead) {
  std::string error;
  EXPECT_FALSE(readMediaFacts(path("missing.mkv"), {}, &error));
  EXPECT_FALSE(error.empty());
  FILE* f = std::fopen(path("junk.mkv").c_str(), "w");
  std::fputs("not media at all", f);
  std::fclose(f);
  error.clear();
  EXPECT_FALSE(readMediaFacts(path("junk.mkv"), {}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(readMediaFacts(dir_->path(), {}, &error));
  EXPECT_EQ(error, "不是普通文件");
}

}  // namespace
}  // namespace corvane
