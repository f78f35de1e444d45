// What the read-back accepts and refuses, on the facts read from a source and an
// output; the reading itself is tested on real files in the ffcmd tests.
#include <gtest/gtest.h>

#include "batch/batch.h"

namespace corvane {
namespace {

MediaFacts facts(int video, int audio, int subtitle, std::optional<double> picture, std::optional<double> sound) {
  MediaFacts f;
  f.videoStreams = video;
  f.audioStreams = audio;
  f.subtitleStreams = subtitle;
  f.pictureEnd = picture;
  f.soundEnd = sound;
  // Every audio stream gets the same end, with -1 standing for a missing one, so soundEnds has as
  // many entries as audioStreams says.
  for (int i = 0; i < audio; ++i) f.soundEnds.push_back(sound.value_or(-1));
  return f;
}

BatchSettings settingsWith(void (*edit)(ProcessOptions&)) {
  ProcessOptions o;
  // Set before the edit so that a case can choose a track. With -1 all source tracks are expected,
  // which is why two tracks shrinking to one is refused. The edit must leave options that yield
  // settings, as the result is dereferenced at once.
  o.AudioTrackIndex = -1;
  edit(o);
  return *readSettings(o, nullptr);
}

TEST(ReadBack, Table) {
  struct Case {
    const char* name;
    void (*edit)(ProcessOptions&);
    MediaFacts source;
    MediaFacts written;
    const char* reason;  // "" when the output passes
  };
  const auto none = [](ProcessOptions&) {};
  // The tolerance decides the close rows: 2 % of 1000 s is 20 s, so an end at 981 passes, while
  // 700 against 1440 is far outside. The delay of -3000 ms accounts for the 3 s between 100 and
  // 97.
  const Case cases[] = {
      {"same picture and sound, one subtitle added", none, facts(1, 1, 0, 1440, 1440), facts(1, 1, 1, 1440.02, 1439.9),
       ""},
      // The container's duration would run to the last cue; only picture and sound count.
      {"a subtitle past the picture", none, facts(1, 1, 0, 2, 2), facts(1, 1, 1, 2, 2), ""},
      {"a picture cut short", none, facts(1, 1, 0, 1440, 1440), facts(1, 1, 1, 700, 1440),
       "画面时长不符: 输出 700.00 秒，源 1440.00 秒"},
      {"no picture packet at the end", none, facts(1, 1, 0, 20, 20), facts(1, 1, 1, std::nullopt, 20),
       "文件末尾没有画面数据"},
      {"sound cut short", none, facts(1, 1, 0, 1440, 1440), facts(1, 1, 1, 1440, 1200),
       "声音只到 1200.00 秒，源 1440.00 秒"},
      {"no sound packet at the end", none, facts(1, 1, 0, 20, 20), facts(1, 1, 1, 20, std::nullopt),
       "文件末尾没有声音数据"},
      {"within the tolerance of 2 %", none, facts(1, 1, 0, 1000, 1000), facts(1, 1, 1, 981, 981), ""},
      {"a stream lost", none, facts(1, 2, 0, 10, 10), facts(1, 1, 1, 10, 10),
       "流不符: 输出 视频 1、音频 1、字幕 1，应为 视频 1、音频 2、字幕 1"},
      {"one sound track chosen", [](ProcessOptions& o) { o.AudioTrackIndex = 1; }, facts(1, 2, 0, 10, 10),
       facts(1, 1, 1, 10, 10), ""},
      {"hard-sub: no subtitle stream", [](ProcessOptions& o) { o.Hardsub = true; }, facts(1, 1, 0, 10, 10),
       facts(1, 1, 0, 10, 10), ""},
      {"kept tracks counted", [](ProcessOptions& o) { o.KeepOriginalSubs = true; }, facts(1, 1, 2, 10, 10),
       facts(1, 1, 3, 10, 10), ""},
      {"-an asked: no sound expected", [](ProcessOptions& o) { o.ExtraArgs = "-an"; }, facts(1, 1, 0, 10, 10),
       facts(1, 0, 1, 10, std::nullopt), ""},
      {"a negative delay trims the sound's start", [](ProcessOptions& o) { o.AudioDelay = -3000; },
       facts(1, 1, 0, 100, 100), facts(1, 1, 1, 100, 97), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchSettings settings = settingsWith(c.edit);
    // The 1 is the number of subtitles added: with two kept tracks the output must hold three, and
    // with Hardsub none.
    const auto expected = expectationFor(settings, c.source, 1);
    std::string reason;
    EXPECT_EQ(judgeOutput(c.written, expected, &reason), *c.reason == '\0');
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(ReadBack, TheTailReadStartsBeforeTheEarlierEnd) {
  OutputExpectation e;
  e.pictureEnd = 1440;
  e.soundEnd = 1430;
  EXPECT_NEAR(e.tolerance(), 28.8, 1e-9);
  // The earlier end is the sound's, 1430. Less 28.8, which is 2 % of 1440, and less one more
  // second, the read starts at 1400.2. An expectation without ends starts at 0.
  EXPECT_NEAR(e.tailFrom(), 1430 - 28.8 - 1, 1e-9);
  EXPECT_EQ(OutputExpectation{}.tailFrom(), 0);
}

TEST(Jobs, Resolved) {
  struct Case {
    bool hardsub;
    const char* encoder;
    int64_t asked;
    int jobs;
  };
  // Zero or less means automatic: one job for hard-subbing with the cpu encoder, otherwise two.
  // Requests are capped at four, so 9 gives 4 while 3 stays 3.
  const Case cases[] = {{false, "", 0, 2}, {true, "cpu", 0, 1}, {true, "nvenc", 0, 2}, {true, "qsv", 0, 2},
                        {false, "", 1, 1}, {false, "", 3, 3},  {true, "cpu", 9, 4},   {false, "", -2, 2}};
  for (const auto& c : cases) {
    ProcessOptions o;
    o.Hardsub = c.hardsub;
    o.Encoder = c.encoder;
    o.Jobs = c.asked;
    EXPECT_EQ(resolveJobs(o), c.jobs) << c.encoder << " " << c.asked;
  }
}

}  // namespace
}  // namespace corvane
