#include "sync/speech.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::sync {

namespace {

// 20 ms windows every 10 ms: 50 Hz bins.
constexpr int kWindow = 2 * kFrameSamples;
constexpr int kBins = kWindow / 2 + 1;
constexpr double kBinHz = static_cast<double>(kSampleRate) / kWindow;
// The band that carries the voice's formants.
constexpr int kBandLow = static_cast<int>(300 / kBinHz);
constexpr int kBandHigh = static_cast<int>(3400 / kBinHz);
// The floor climbs about 4 dB a second, so a steady bed (a fan, a held chord, a hum)
// becomes floor within seconds, while the dips between words keep pulling it down.
const double kFloorRise = std::pow(10.0, 4.0 / 10.0 / 100.0);
// A bin stands out of the floor by 9 dB.
constexpr double kStandOut = 7.94;
// Power of a bin for sound at about -72 dBFS: quieter counts as silence.
constexpr double kSilence = 120.0 * 8.0 * 8.0;

}  // namespace

struct SpeechDetector::State {
  kiss_fftr_cfg fft = nullptr;
  std::array<float, kWindow> window{};
  std::array<float, kWindow> samples{};
  std::array<float, kWindow> input{};
  std::array<kiss_fft_cpx, kBins> spectrum{};
  std::array<double, kBins> smoothed{};
  std::array<double, kBins> floor{};
  int filled = 0;  // samples of the current hop
  bool primed = false;
};

SpeechDetector::SpeechDetector() : state_(std::make_unique<State>()) {
  state_->fft = kiss_fftr_alloc(kWindow, 0, nullptr, nullptr);
  for (int i = 0; i < kWindow; ++i) {
    state_->window[static_cast<size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kWindow));
  }
  state_->floor.fill(kSilence);
}

SpeechDetector::~SpeechDetector() { kiss_fftr_free(state_->fft); }

void SpeechDetector::feed(const int16_t* samples, size_t count) {
  State& s = *state_;
  for (size_t i = 0; i < count; ++i) {
    // The second half of the window is the newest hop.
    s.samples[static_cast<size_t>(kFrameSamples + s.filled)] = samples[i];
    if (++s.filled == kFrameSamples) {
      analyseFrame();
      std::copy(s.samples.begin() + kFrameSamples, s.samples.end(), s.samples.begin());
      s.filled = 0;
    }
  }
}

void SpeechDetector::analyseFrame() {
  State& s = *state_;
  for (size_t i = 0; i < s.input.size(); ++i) s.input[i] = s.samples[i] * s.window[i];
  kiss_fftr(s.fft, s.input.data(), s.spectrum.data());

  double excessBand = 0, excessAll = 0, logSum = 0, linSum = 0;
  int standing = 0;
  for (int k = 1; k < kBins; ++k) {
    const auto& c = s.spectrum[static_cast<size_t>(k)];
    const double power = static_cast<double>(c.r) * c.r + static_cast<double>(c.i) * c.i;
    double& smoothed = s.smoothed[static_cast<size_t>(k)];
    smoothed = s.primed ? 0.6 * smoothed + 0.4 * power : power;
    double& floor = s.floor[static_cast<size_t>(k)];
    floor = std::max(kSilence, smoothed < floor ? smoothed : floor * kFloorRise);
    const double excess = std::max(0.0, smoothed - floor);
    excessAll += excess;
    if (k < kBandLow || k > kBandHigh) continue;
    excessBand += excess;
    if (smoothed > floor * kStandOut) ++standing;
    logSum += std::log(smoothed + 1.0);
    linSum += smoothed + 1.0;
  }
  s.primed = true;
  const int bandBins = kBandHigh - kBandLow + 1;
  // Voiced speech is harmonic (a peaked spectrum) and mostly inside the band; hiss,
  // rumble and bangs are flat or lie outside it.
  const double flatness = std::exp(logSum / bandBins) / (linSum / bandBins);
  const bool speech = standing * 5 >= bandBins && excessBand >= 0.5 * excessAll && flatness < 0.45;
  frames_.push_back(speech ? 1 : 0);
}

void SpeechDetector::finish() {
  State& s = *state_;
  if (s.filled > 0) {
    std::fill(s.samples.begin() + kFrameSamples + s.filled, s.samples.end(), 0.0f);
    analyseFrame();
    s.filled = 0;
  }
  smoothFrames(frames_, 25, 10);
}

void smoothFrames(std::vector<uint8_t>& frames, size_t fill, size_t drop) {
  const size_t n = frames.size();
  // Gaps between two runs of speech.
  size_t i = 0;
  while (i < n && frames[i] == 0) ++i;
  while (i < n) {
    size_t gap = i;
    while (gap < n && frames[gap] != 0) ++gap;
    size_t next = gap;
    while (next < n && frames[next] == 0) ++next;
    if (next < n && next - gap < fill) std::fill(frames.begin() + static_cast<std::ptrdiff_t>(gap), frames.begin() + static_cast<std::ptrdiff_t>(next), 1);
    i = next;
  }
  // Runs too short to be words.
  i = 0;
  while (i < n) {
    if (frames[i] == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && frames[end] != 0) ++end;
    if (end - i < drop) std::fill(frames.begin() + static_cast<std::ptrdiff_t>(i), frames.begin() + static_cast<std::ptrdiff_t>(end), 0);
    i = end;
  }
}

}  // namespace corvane::sync
