#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Speech on 10 ms frames of 16 kHz mono sound, decided from the speech band's energy
// against an adaptive noise floor and from the spectrum's shape, fed as the sound is
// decoded: what it keeps is one byte per frame.
namespace corvane::sync {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameSamples = kSampleRate / 100;
inline constexpr double kFrameSeconds = 0.01;

class SpeechDetector {
 public:
  SpeechDetector();
  ~SpeechDetector();
  SpeechDetector(const SpeechDetector&) = delete;
  SpeechDetector& operator=(const SpeechDetector&) = delete;

  void feed(const int16_t* samples, size_t count);
  // Ends the sound and smooths the decisions; frames() is final afterwards.
  void finish();
  // 1 where a frame holds speech.
  const std::vector<uint8_t>& frames() const { return frames_; }

 private:
  struct State;
  void analyseFrame();

  std::unique_ptr<State> state_;
  std::vector<uint8_t> frames_;
};

// Closes gaps shorter than fill frames between speech and drops runs of speech shorter
// than drop frames: words are split by short pauses, clicks are not words.
void smoothFrames(std::vector<uint8_t>& frames, size_t fill, size_t drop);

}  // namespace corvane::sync
