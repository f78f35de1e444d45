// Alignment end to end: videos whose speech espeak-ng placed at known times (over a
// noise or music bed), subtitles of those cues moved and stretched by known amounts.
// The media are made once per run of this program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/operations.h"
#include "base/files.h"
#include "base/printf.h"
#include "hosts/bridge.h"
#include "platform/process.h"
#include "sync/align.h"
#include "sync/media.h"
#include "sync/sync.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using json = nlohmann::json;

struct Cue {
  double start, end;
  std::string text;
};

struct Video {
  std::string path;
  std::vector<Cue> cues;  // where the speech is, video time
};

// The generated media, made on first use and kept in a folder of the system's
// temporary folder named by the generator and the recipe, so that the test processes
// of one suite (and the next run) make each video once.
class Media {
 public:
  static Media& get() {
    static Media media;
    return media;
  }
  // Where a test writes its subtitles: its own.
  const std::string& folder() const { return dir_.path(); }

  const Video& video(const std::string& name, json recipe) {
    auto it = videos_.find(name);
    if (it != videos_.end()) return it->second;
    std::string script;
    readWholeFile(kScript, script);
    const std::string key = std::to_string(std::hash<std::string>{}(script + recipe.dump()));
    const std::string shared = (std::filesystem::temp_directory_path() / ("corvane-sync-media-" + key)).string();
    Video v;
    v.path = shared + "/" + name;
    const std::string cuesPath = v.path + ".json";
    std::string cues;
    if (!readWholeFile(cuesPath, cues)) {
      // Made under names of this process, then put in place: the cue list last.
      std::filesystem::create_directories(shared);
      const std::string mine = dir_ / name;
      recipe["video"] = mine;
      writeWholeFile(dir_ / (name + ".recipe"), recipe.dump());
      auto run = platform::run({"python3", {kScript, dir_ / (name + ".recipe")}, {}}, platform::Capture::Stdout);
      EXPECT_TRUE(run.succeeded()) << run.errorText();
      if (run.succeeded()) {
        cues = run.output;
        std::filesystem::rename(mine, v.path);
        writeWholeFile(cuesPath, cues);
      }
    }
    if (!cues.empty()) {
      for (const auto& c : json::parse(cues)) v.cues.push_back({c["start"], c["end"], c["text"]});
    }
    return videos_.emplace(name, std::move(v)).first->second;
  }

 private:
  static constexpr const char* kScript = CORVANE_SOURCE_DIR "/tests/sync/make_media.py";
  testing::TempDir dir_;
  std::map<std::string, Video> videos_;
};

// 30 cues over pink noise at 10 dB, after a 70 s intro of noise alone (so that
// subtitles up to a minute early still start at or after zero).
const Video& noisy() { return Media::get().video("noisy.mkv", {{"salt", 3}, {"cues", 30}, {"bed", "noise"}, {"snr", 10}, {"lead", 70}}); }
// Speech over music as loud as it.
const Video& music() { return Media::get().video("music.mp4", {{"salt", 8}, {"cues", 30}, {"bed", "music"}, {"snr", 0}}); }
// Music and no speech.
const Video& musicOnly() {
  return Media::get().video("music-only.mkv", {{"salt", 5}, {"cues", 20}, {"bed", "music"}, {"speech", false}});
}

std::string srtStamp(double t) {
  const long long ms = std::max(0LL, std::llround(t * 1000));
  return formatText("%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// The cues as an SRT that needs t × ratio + offset to meet the video.
std::string subtitleFor(const Video& v, const std::string& name, double ratio, double offset, size_t count = 0) {
  std::string text;
  const size_t n = count == 0 ? v.cues.size() : count;
  for (size_t i = 0; i < n; ++i) {
    const auto& c = v.cues[i];
    text += formatText("%zu\n%s --> %s\n%s\n\n", i + 1, srtStamp((c.start - offset) / ratio).c_str(),
                       srtStamp((c.end - offset) / ratio).c_str(), c.text.c_str());
  }
  const std::string path = Media::get().folder() + "/" + name;
  writeWholeFile(path, text);
  return path;
}

SyncResult analyse(const Video& v, const std::string& subtitle) {
  SyncRequest request;
  request.video = v.path;
  request.subtitles = {subtitle};
  return analyzeSync(request).front();
}

// Largest distance between where the result puts a cue and where its speech is.
double worstMiss(const Video& v, const SyncResult& r, double ratio, double offset) {
  double worst = 0;
  for (const auto& c : v.cues) {
    const double inSubtitle = (c.start - offset) / ratio;
    worst = std::max(worst, std::fabs(inSubtitle * r.Ratio + r.Offset - c.start));
  }
  return worst;
}

TEST(SyncMedia, FindsKnownOffsets) {
  for (double offset : {-75.0, -2.5, 0.0, 2.34, 65.0}) {
    SCOPED_TRACE(offset);
    const SyncResult r = analyse(noisy(), subtitleFor(noisy(), "offset.srt", 1, offset));
    ASSERT_TRUE(r.Applied) << r.Reason << " " << r.Confidence;
    EXPECT_EQ(r.Reference, "audio");
    EXPECT_EQ(r.Ratio, 1);
    EXPECT_NEAR(r.Offset, offset, 0.1);
  }
}

TEST(SyncMedia, FindsEverySpeedRatio) {
  for (const auto& ratio : sync::speedRatios()) {
    SCOPED_TRACE(ratio.name);
    const SyncResult r = analyse(noisy(), subtitleFor(noisy(), "ratio.srt", ratio.value, -4.0));
    ASSERT_TRUE(r.Applied) << r.Reason << " " << r.Confidence;
    // On three minutes of speech 25/24 and 25/23.976 differ by a tenth of a second at
    // most; what counts is where the cues land.
    EXPECT_LT(worstMiss(noisy(), r, ratio.value, -4.0), 0.15);
  }
}

TEST(SyncMedia, SpeechOverMusic) {
  const SyncResult r = analyse(music(), subtitleFor(music(), "music.srt", 1, -12.5));
  ASSERT_TRUE(r.Applied) << r.Reason << " " << r.Confidence;
  EXPECT_NEAR(r.Offset, -12.5, 0.1);
}

TEST(SyncMedia, RefusesRatherThanGuesses) {
  struct Case {
    std::string what;
    const Video& video;
    std::string subtitle;
    std::string reason;  // empty: any
  };
  const Case cases[] = {
      {"unrelated subtitle", music(), subtitleFor(noisy(), "unrelated.srt", 1, 0), ""},
      {"video without speech", musicOnly(), subtitleFor(noisy(), "nospeech.srt", 1, 0), ""},
      {"nine cues", noisy(), subtitleFor(noisy(), "nine.srt", 1, 3, 9), "字幕只有 9 条，至少需要 10 条才能可靠对齐"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SyncResult r = analyse(c.video, c.subtitle);
    EXPECT_FALSE(r.Applied);
    EXPECT_LT(r.Confidence, sync::kMinConfidence);
    EXPECT_FALSE(r.Reason.empty());
    if (!c.reason.empty()) {
      EXPECT_EQ(r.Reason, c.reason);
    }
  }
}

// The batch keeps one audio track (counted among the audio tracks); the subtitle must
// meet that one, not the video's default.
TEST(SyncMedia, TheKeptAudioTrackIsTheReference) {
  const Video& speech = noisy();
  const Video& music = musicOnly();
  const std::string both = Media::get().folder() + "/two-tracks.mkv";
  auto made = platform::run({"ffmpeg",
                             {"-v", "error", "-y", "-i", music.path, "-i", speech.path, "-map", "0:v", "-map", "0:a",
                              "-map", "1:a", "-c", "copy", both},
                             {}},
                            platform::Capture::Combined);
  ASSERT_TRUE(made.succeeded()) << made.output;
  SyncRequest request;
  request.video = both;
  request.subtitles = {subtitleFor(speech, "two-tracks.srt", 1, 12.5)};
  const SyncResult byDefault = analyzeSync(request).front();
  EXPECT_FALSE(byDefault.Applied);
  request.audioOrdinal = 1;
  const SyncResult kept = analyzeSync(request).front();
  ASSERT_TRUE(kept.Applied) << kept.Reason;
  EXPECT_LT(worstMiss(speech, kept, 1, 12.5), 0.1);
}

TEST(SyncMedia, SubtitleTrackOfTheVideoIsTheReference) {
  // The noisy video with its own cues as an SRT track (stream 2).
  const std::string track = subtitleFor(noisy(), "track.srt", 1, 0);
  const std::string video = Media::get().folder() + "/with-track.mkv";
  auto mux = platform::run({"ffmpeg", {"-y", "-v", "error", "-i", noisy().path, "-i", track, "-map", "0", "-map", "1",
                                       "-c", "copy", video}, {}},
                           platform::Capture::Discard);
  ASSERT_TRUE(mux.succeeded());
  Video withTrack{video, noisy().cues};
  const SyncResult r = analyse(withTrack, subtitleFor(noisy(), "shifted.srt", 25.0 / 24.0, 1.5));
  ASSERT_TRUE(r.Applied) << r.Reason;
  EXPECT_EQ(r.Reference, "track 2");
  EXPECT_LT(worstMiss(noisy(), r, 25.0 / 24.0, 1.5), 0.1);
}

TEST(SyncMedia, StopEndsTheDecoding) {
  SyncRequest request;
  request.video = noisy().path;
  request.subtitles = {subtitleFor(noisy(), "stop.srt", 1, 0)};
  std::atomic<int> asked{0};
  request.stopRequested = [&] { return ++asked > 2; };
  const SyncResult r = analyzeSync(request).front();
  EXPECT_FALSE(r.Applied);
  EXPECT_EQ(r.Reason, "已停止");
}

TEST(SyncMedia, DecoderCommand) {
  EXPECT_EQ(sync::buildSpeechDecodeCmd("-odd name.mkv", 3),
            (platform::Command{"ffmpeg",
                               {"-y", "-nostdin", "-hide_banner", "-v", "error", "-i", "./-odd name.mkv", "-map", "0:3",
                                "-vn", "-sn", "-dn", "-ac", "1", "-ar", "16000", "-f", "s16le", "-flush_packets", "0",
                                "pipe:1"},
                               {}}));
}

TEST(SyncMedia, VideoThatIsNoFileIsRefusedAtOnce) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; i < 12; ++i) text += formatText("%d\n00:00:%02d,000 --> 00:00:%02d,500\nx\n\n", i + 1, i * 4, i * 4 + 1);
  ASSERT_TRUE(writeWholeFile(dir / "a.srt", text));
  ASSERT_EQ(::mkfifo((dir / "fifo.mkv").c_str(), 0644), 0);
  for (const std::string& video : {dir / "fifo.mkv", dir.path(), dir / "missing.mkv"}) {
    SyncRequest request;
    request.video = video;
    request.subtitles = {dir / "a.srt"};
    const SyncResult r = analyzeSync(request).front();
    EXPECT_FALSE(r.Applied);
    EXPECT_TRUE(r.Reason.starts_with("无法读取视频: ")) << r.Reason;
  }
}

TEST(SyncMedia, BridgeOperationAndCommandLine) {
  const std::string subtitle = subtitleFor(noisy(), "Episode.srt", 1, -3.0);
  std::string before;
  ASSERT_TRUE(readWholeFile(subtitle, before));

  testing::RecordingHost host;
  App app;
  app.startup(&host);
  const CallOutcome call = bridgeOperations().call(app, "AnalyzeSubtitleSync", json::array({noisy().path, subtitle}));
  ASSERT_TRUE(call.ran) << call.error;
  EXPECT_EQ(call.result["applied"], true);
  EXPECT_EQ(call.result["reference"], "audio");
  EXPECT_NEAR(call.result["offset"].get<double>(), -3.0, 0.1);
  EXPECT_EQ(call.result["ratio"], 1.0);
  EXPECT_TRUE(host.logLines().back().starts_with("ok: 自动对齐: -")) << host.logLines().back();

  auto cli = platform::run({CORVANE_CLI_PATH, {"sync", noisy().path, subtitle, "--write"}, {}},
                           platform::Capture::Stdout);
  EXPECT_TRUE(cli.succeeded()) << cli.errorText();
  const json printed = json::parse(cli.output);
  EXPECT_EQ(printed["applied"], true);
  std::string after;
  ASSERT_TRUE(readWholeFile(subtitle, after));
  EXPECT_EQ(after, before);
  std::string synced;
  ASSERT_TRUE(readWholeFile(Media::get().folder() + "/Episode.synced.srt", synced));
  EXPECT_NE(synced, before);
  // The synced file aligns at once.
  const SyncResult again = analyse(noisy(), Media::get().folder() + "/Episode.synced.srt");
  EXPECT_NEAR(again.Offset, 0, 0.1);
}

}  // namespace
}  // namespace corvane
