#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sync/align.h"

// What the alignment reads from a video: its streams, the cues of one of its text
// subtitle tracks (in-process, by libavformat, reading nothing but that track's
// packets), and its sound decoded by ffmpeg through a pipe into speech frames.
namespace corvane::sync {

struct VideoStreams {
  std::vector<int> audio;          // stream indexes, file order
  int defaultAudio = -1;           // the one a player would pick
  std::vector<int> textSubtitles;  // SRT, ASS, mov_text, WebVTT tracks
};

// False, with the reason, when the file cannot be opened as media.
bool readVideoStreams(const std::string& video, VideoStreams& out, std::string* error);

// The intervals of the track's cues, in file order.
bool readTrackCues(const std::string& video, int streamIndex, std::vector<Interval>& out, std::string* error);

// ffmpeg turning one audio stream into 16 kHz mono signed 16-bit samples on its
// standard output.
platform::Command buildSpeechDecodeCmd(const std::string& video, int streamIndex);

// Speech frames of the stream's sound, decoded as it is read. stop is asked while
// reading; a stop ends the decoder and fails with "已停止".
bool decodeSpeechFrames(const std::string& video, int streamIndex, const std::function<bool()>& stop,
                        std::vector<uint8_t>& frames, std::string* error);

}  // namespace corvane::sync
