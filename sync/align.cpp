#include "sync/align.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "sync/speech.h"

namespace corvane::sync {

namespace {

// Two timings count as different when they place some cue this far apart: closer
// than that they are the same answer seen through the width of the peak.
constexpr double kDifferentSeconds = 3.0;
// Scores this close to the best belong to its flat top.
constexpr float kFlatTop = 0.02f;
// Speed ratios this close (relative) are neighbours the evidence may not tell apart.
constexpr double kNeighbourRatio = 0.002;

struct FftDeleter {
  void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};
using Fft = std::unique_ptr<kiss_fftr_state, FftDeleter>;

size_t frameOf(double seconds) { return static_cast<size_t>(std::max(0.0, std::floor(seconds / kFrameSeconds + 0.5))); }

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

}  // namespace

const std::vector<SpeedRatio>& speedRatios() {
  static const std::vector<SpeedRatio> ratios = {
      {1.0, "1"},
      {25.0 / 23.976, "25/23.976"},
      {23.976 / 25.0, "23.976/25"},
      {24.0 / 23.976, "24/23.976"},
      {23.976 / 24.0, "23.976/24"},
      {25.0 / 24.0, "25/24"},
      {24.0 / 25.0, "24/25"},
  };
  return ratios;
}

std::string_view speedRatioName(double ratio) {
  for (const auto& r : speedRatios()) {
    if (std::fabs(r.value - ratio) < 1e-6) return r.name;
  }
  return "1";
}

std::vector<uint8_t> intervalFrames(const std::vector<Interval>& cues, double ratio, double offset, size_t length) {
  std::vector<uint8_t> frames(length, 0);
  for (const auto& cue : cues) {
    const double start = cue.start * ratio + offset;
    const double end = cue.end * ratio + offset;
    if (end <= 0) continue;
    const size_t first = frameOf(start);
    const size_t last = std::min(length, frameOf(end));
    for (size_t k = first; k < last; ++k) frames[k] = 1;
  }
  return frames;
}

Alignment align(const std::vector<uint8_t>& reference, const std::vector<Interval>& cues) {
  Alignment out;
  if (reference.empty() || cues.empty()) return out;
  double first = std::numeric_limits<double>::max(), last = 0;
  for (const auto& cue : cues) {
    first = std::min(first, cue.start);
    last = std::max(last, cue.end);
  }
  const auto& ratios = speedRatios();
  double widest = 0;
  for (const auto& r : ratios) widest = std::max(widest, r.value);
  const size_t cueLength = frameOf(last * widest) + 1;
  // Long enough that no lag wraps onto another; any length of small factors will do,
  // and the nearest one is often far shorter than the next power of two.
  const size_t n = static_cast<size_t>(kiss_fftr_next_fast_size_real(static_cast<int>(reference.size() + cueLength)));

  // The reference around its mean: cue time on speech scores, cue time on silence costs,
  // so a subtitle cannot win by covering everything.
  double share = 0;
  for (uint8_t f : reference) share += f;
  share /= static_cast<double>(reference.size());
  out.referenceShare = share;

  Fft forward(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr));
  Fft inverse(kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr));
  std::vector<float> signal(n, 0.0f);
  for (size_t k = 0; k < reference.size(); ++k) signal[k] = static_cast<float>(reference[k] - share);
  std::vector<kiss_fft_cpx> referenceSpectrum(n / 2 + 1), cueSpectrum(n / 2 + 1);
  kiss_fftr(forward.get(), signal.data(), referenceSpectrum.data());

  const long maxLag = static_cast<long>(kMaxOffsetSeconds / kFrameSeconds);
  const long lags = 2 * maxLag + 1;
  // scores[r][maxLag + d]: the cues of ratio r moved by d frames.
  std::vector<std::vector<float>> scores(ratios.size(), std::vector<float>(static_cast<size_t>(lags), 0.0f));
  size_t bestRatio = 0;
  long bestLag = 0;
  float best = -std::numeric_limits<float>::max();
  for (size_t r = 0; r < ratios.size(); ++r) {
    const std::vector<uint8_t> cueFrames = intervalFrames(cues, ratios[r].value, 0, cueLength);
    std::fill(signal.begin(), signal.end(), 0.0f);
    std::copy(cueFrames.begin(), cueFrames.end(), signal.begin());
    kiss_fftr(forward.get(), signal.data(), cueSpectrum.data());
    for (size_t k = 0; k < cueSpectrum.size(); ++k) {
      const kiss_fft_cpx a = referenceSpectrum[k], b = cueSpectrum[k];
      // conj(b) × a: the score of every lag at once.
      cueSpectrum[k] = {b.r * a.r + b.i * a.i, b.r * a.i - b.i * a.r};
    }
    kiss_fftri(inverse.get(), cueSpectrum.data(), signal.data());
    const float scale = 1.0f / static_cast<float>(n);
    auto& row = scores[r];
    // Lags that leave no cue on the reference score nothing; the others are all within
    // the transform (n covers both lengths), so none wraps around.
    const long lowest = -static_cast<long>(cueLength), highest = static_cast<long>(reference.size());
    for (long d = -maxLag; d <= maxLag; ++d) {
      if (d <= lowest || d >= highest) continue;
      const size_t at = d >= 0 ? static_cast<size_t>(d) : n - static_cast<size_t>(-d);
      const float v = signal[at] * scale;
      row[static_cast<size_t>(d + maxLag)] = v;
      if (v > best) {
        best = v;
        bestRatio = r;
        bestLag = d;
      }
    }
  }
  // Conversions between 23.976, 24 and 25 frames a second give ratios a tenth of a
  // percent apart, which a short or noisy reference cannot tell apart: a score within
  // the flat top of the best is no evidence against the plainer ratio (earlier in the
  // list, 1 first), so that one is taken.
  for (size_t r = 0; r < bestRatio && best > 0; ++r) {
    if (std::fabs(ratios[r].value / ratios[bestRatio].value - 1) > kNeighbourRatio) continue;
    const auto& row = scores[r];
    const auto top = std::max_element(row.begin(), row.end());
    if (*top < best * (1.0f - kFlatTop)) continue;
    bestRatio = r;
    best = *top;
    bestLag = static_cast<long>(top - row.begin()) - maxLag;
    break;
  }
  out.ratio = ratios[bestRatio].value;
  if (best <= 0) {
    out.offset = static_cast<double>(bestLag) * kFrameSeconds;
    return out;
  }
  // Speech found a little late at its start and a little early at its end leaves a
  // flat top of lags that all cover it: the middle of that top is the answer.
  {
    const auto& row = scores[bestRatio];
    const float top = best * (1.0f - kFlatTop);
    long low = bestLag, high = bestLag;
    while (low > -maxLag && row[static_cast<size_t>(low - 1 + maxLag)] >= top) --low;
    while (high < maxLag && row[static_cast<size_t>(high + 1 + maxLag)] >= top) ++high;
    bestLag = (low + high) / 2;
  }
  out.offset = static_cast<double>(bestLag) * kFrameSeconds;

  // The best score of a timing that places some cue clearly elsewhere: the lags of
  // ratio r that keep both the first and the last cue within reach of the best timing
  // are the same answer.
  float second = 0;
  for (size_t r = 0; r < ratios.size(); ++r) {
    const double dr = ratios[r].value - out.ratio;
    const double low = std::max(-kDifferentSeconds - dr * first, -kDifferentSeconds - dr * last);
    const double high = std::min(kDifferentSeconds - dr * first, kDifferentSeconds - dr * last);
    const auto& row = scores[r];
    for (long d = -maxLag; d <= maxLag; ++d) {
      const double moved = static_cast<double>(d - bestLag) * kFrameSeconds;
      if (moved >= low && moved <= high) continue;
      second = std::max(second, row[static_cast<size_t>(d + maxLag)]);
    }
  }
  out.separation = clamp01((best - second) / best);

  const std::vector<uint8_t> placed = intervalFrames(cues, out.ratio, out.offset, reference.size());
  double onCues = 0, onSpeech = 0;
  for (size_t k = 0; k < placed.size(); ++k) {
    if (placed[k] == 0) continue;
    onCues += 1;
    onSpeech += reference[k];
  }
  out.cueShare = onCues > 0 ? onSpeech / onCues : 0;
  // How much more of the cue time is speech than of the reference as a whole.
  const double lift = share < 1 ? (out.cueShare - share) / (1 - share) : 0;
  out.confidence = std::sqrt(clamp01(out.separation / kFullSeparation) * clamp01(lift / kFullLift));
  return out;
}

}  // namespace corvane::sync
