// The search itself, on frames made here: speech placed where the cues say, the
// subtitle moved and stretched by known amounts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sync/align.h"
#include "sync/speech.h"

namespace corvane::sync {
namespace {

// Cues of an episode-like rhythm: 1-4 s of speech, pauses of 0.3-8 s.
std::vector<Interval> dialogue(unsigned salt, double lead, int count) {
  std::mt19937 rng(salt);
  std::uniform_real_distribution<double> speech(1.0, 4.0), pause(0.3, 8.0);
  std::vector<Interval> cues;
  double t = lead;
  for (int i = 0; i < count; ++i) {
    const double length = speech(rng);
    cues.push_back({t, t + length});
    t += length + pause(rng);
  }
  return cues;
}

// What a detector would make of it: each cue's speech a little late and short, with
// a few frames of noise taken for speech.
std::vector<uint8_t> heard(const std::vector<Interval>& cues, unsigned salt) {
  std::vector<Interval> speech;
  for (const auto& c : cues) speech.push_back({c.start + 0.05, c.end - 0.08});
  auto frames = intervalFrames(speech, 1, 0, static_cast<size_t>(cues.back().end / kFrameSeconds) + 3000);
  std::mt19937 rng(salt);
  for (auto& f : frames) {
    if (rng() % 50 == 0) f = 1;
  }
  return frames;
}

// The cues as a subtitle that needs t × ratio + offset to meet the video.
std::vector<Interval> released(const std::vector<Interval>& cues, double ratio, double offset) {
  std::vector<Interval> out;
  for (const auto& c : cues) out.push_back({(c.start - offset) / ratio, (c.end - offset) / ratio});
  return out;
}

TEST(Align, FindsEveryOffsetAndSpeedRatio) {
  const auto cues = dialogue(11, 70, 200);
  const auto frames = heard(cues, 3);
  const double offsets[] = {-65.0, -3.5, 0.0, 2.34, 61.2};
  size_t turn = 0;
  for (const auto& ratio : speedRatios()) {
    // Every offset at the same speed; one each, in turn, at the others.
    for (double offset : offsets) {
      if (ratio.value != 1 && offset != offsets[turn % std::size(offsets)]) continue;
      SCOPED_TRACE(std::string(ratio.name) + " " + std::to_string(offset));
      const Alignment a = align(frames, released(cues, ratio.value, offset));
      EXPECT_EQ(speedRatioName(a.ratio), ratio.name);
      EXPECT_NEAR(a.offset, offset, 0.1);
      EXPECT_GE(a.confidence, kMinConfidence);
    }
    ++turn;
  }
}

// Speech found loosely (edges off by up to jitter seconds, one frame in six wrong),
// as at 0 dB speech to noise.
std::vector<uint8_t> heardLoosely(const std::vector<Interval>& cues, unsigned salt, double jitter) {
  std::mt19937 rng(salt);
  std::uniform_real_distribution<double> edge(-jitter, jitter);
  std::vector<Interval> speech;
  for (const auto& c : cues) speech.push_back({c.start + 0.05 + edge(rng), c.end - 0.08 + edge(rng)});
  auto frames = intervalFrames(speech, 1, 0, static_cast<size_t>(cues.back().end / kFrameSeconds) + 3000);
  for (auto& f : frames) {
    if (rng() % 6 == 0) f = 1 - f;
  }
  return frames;
}

// A few minutes of loosely found speech cannot tell 1 from 24/23.976 or 23.976/24,
// nor 23.976/25 from 24/25: between neighbouring ratios that score alike the plainer
// one (1 first, then in the list's order) is taken.
TEST(Align, NeighbouringRatiosThatScoreAlikeGiveThePlainerOne) {
  struct Case {
    int cues;
    double jitter;
    unsigned salt;
  };
  const Case cases[] = {{25, 0.2, 1}, {25, 0.2, 3}, {36, 0.4, 3}, {36, 0.4, 10}, {50, 0.4, 4}};
  for (const auto& c : cases) {
    const auto cues = dialogue(c.salt, 8, c.cues);
    const auto frames = heardLoosely(cues, c.salt + 100, c.jitter);
    for (const auto& truth : {speedRatios()[0], speedRatios()[2]}) {
      SCOPED_TRACE(std::to_string(c.cues) + " cues, salt " + std::to_string(c.salt) + ", " + std::string(truth.name));
      const Alignment a = align(frames, released(cues, truth.value, 4.0));
      EXPECT_EQ(speedRatioName(a.ratio), truth.name);
      EXPECT_NEAR(a.offset, 4.0, 0.15);
    }
  }
}

TEST(Align, UnrelatedCuesAreNotConfident) {
  const auto frames = heard(dialogue(11, 5, 200), 3);
  for (unsigned salt : {1u, 2u, 5u}) {
    const Alignment a = align(frames, dialogue(salt * 101, 5, 150));
    EXPECT_LT(a.confidence, kMinConfidence) << salt;
  }
}

TEST(Align, TwoTimingsInOneFileAreNotConfident) {
  // Adverts cut from one release: the second half of the cues is 20 s late.
  auto cues = dialogue(4, 5, 200);
  auto frames = heard(cues, 9);
  auto subtitle = cues;
  for (size_t i = subtitle.size() / 2; i < subtitle.size(); ++i) {
    subtitle[i].start -= 20;
    subtitle[i].end -= 20;
  }
  EXPECT_LT(align(frames, subtitle).confidence, kMinConfidence);
}

TEST(Align, IntervalFramesMapTimes) {
  const auto frames = intervalFrames({{1.0, 1.05}, {-3, -1}}, 2.0, 0.5, 400);
  std::vector<size_t> on;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k] != 0) on.push_back(k);
  }
  // 1.0 × 2 + 0.5 = 2.5 s up to 2.6 s; the cue before the start is dropped.
  EXPECT_EQ(on, (std::vector<size_t>{250, 251, 252, 253, 254, 255, 256, 257, 258, 259}));
}

TEST(SpeechFrames, SmoothingJoinsWordsAndDropsClicks) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {
      {{1, 1, 1, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},                    // short pause joined
      {{1, 1, 1, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0, 1, 1, 1}},        // long pause kept
      {{0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},                    // click dropped
      {{0, 0, 0, 1, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 1, 0, 0}},                    // word kept
  };
  for (const auto& c : cases) {
    auto frames = c.in;
    smoothFrames(frames, 3, 3);
    EXPECT_EQ(frames, c.out);
  }
}

TEST(SpeechFrames, SilenceAndSteadyNoiseAreNotSpeech) {
  SpeechDetector silence;
  std::vector<int16_t> zeros(16000 * 3, 0);
  silence.feed(zeros.data(), zeros.size());
  silence.finish();
  EXPECT_EQ(silence.frames().size(), 300u);
  for (uint8_t f : silence.frames()) EXPECT_EQ(f, 0);

  SpeechDetector noise;
  std::mt19937 rng(1);
  std::normal_distribution<double> white(0, 2000);
  std::vector<int16_t> hiss(16000 * 10);
  for (auto& s : hiss) s = static_cast<int16_t>(white(rng));
  noise.feed(hiss.data(), hiss.size());
  noise.finish();
  size_t speech = 0;
  for (uint8_t f : noise.frames()) speech += f;
  EXPECT_LT(speech, noise.frames().size() / 50);
}

}  // namespace
}  // namespace corvane::sync
