#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The search for a subtitle's timing: its cue intervals on the same 10 ms grid as the
// reference (speech flags of the sound, or the cues of a subtitle track already in
// time), scored for every offset at once by FFT cross-correlation, for each speed ratio
// that frame-rate conversions produce.
namespace corvane::sync {

struct Interval {
  double start = 0;  // seconds
  double end = 0;
};

struct SpeedRatio {
  double value;
  std::string_view name;  // "25/23.976"; "1" for the same speed
};
// 1, then the conversions between 23.976, 24 and 25 frames a second.
const std::vector<SpeedRatio>& speedRatios();
// The name of a ratio of the list ("1" when none is that close).
std::string_view speedRatioName(double ratio);

struct Alignment {
  double offset = 0;  // seconds: a cue at t belongs at t × ratio + offset
  double ratio = 1;
  double confidence = 0;  // 0-1
  // Of the cue time, the share that falls on speech (on the reference's cues).
  double cueShare = 0;
  // Of the whole reference, the share that is speech (cue time).
  double referenceShare = 0;
  // How far the best score stands above the best one of a clearly different timing,
  // as a share of the best (0-1).
  double separation = 0;
};

// Offsets are searched up to this far each way.
inline constexpr double kMaxOffsetSeconds = 600;
// The separation and the lift (how much more of the cue time is speech than of the
// reference as a whole, 0-1) at which each counts in full towards the confidence.
inline constexpr double kFullSeparation = 0.6;
inline constexpr double kFullLift = 0.8;
// Below this confidence an answer is not used.
inline constexpr double kMinConfidence = 0.6;

// The best timing of the cues against the reference frames (1: speech or cue).
Alignment align(const std::vector<uint8_t>& reference, const std::vector<Interval>& cues);

// Frames of the grid that the intervals cover, t mapped to t × ratio + offset.
std::vector<uint8_t> intervalFrames(const std::vector<Interval>& cues, double ratio, double offset, size_t length);

}  // namespace corvane::sync
