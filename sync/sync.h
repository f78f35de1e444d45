#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/records.h"
#include "subtitle/format.h"
#include "subtitle/utf8copy.h"
#include "sync/align.h"

// Subtitles put in time with their video: the offset and speed ratio under which the
// cues fall on the video's speech (or on the cues of a subtitle track of the video
// that is already in time). An answer that is not clearly the only good one is
// refused: the subtitle then keeps its own timing.
namespace corvane {

class OperationTable;

// A cue at t in the subtitle file belongs at t × Ratio + Offset in the video (seconds).
struct SyncResult {
  double Offset = 0;
  double Ratio = 1;
  double Confidence = 0;   // 0-1
  std::string Reference;   // "audio", or "track N" with N the stream index of the track used
  bool Applied = false;    // confident enough to be used
  std::string Reason;      // why not, when not applied
};

// The settings AnalyzeSubtitleSync takes from the page.
struct SyncOptions {
  std::string Encoding;         // the subtitle's encoding; empty: detected
  int64_t AudioTrackIndex = -1;  // stream index of the audio to listen to; -1: the default one
};

template <>
struct RecordFields<SyncResult> {
  static constexpr std::string_view name = "SyncResult";
  static constexpr std::tuple list{Field<&SyncResult::Offset>{"offset"},       Field<&SyncResult::Ratio>{"ratio"},
                                   Field<&SyncResult::Confidence>{"confidence"}, Field<&SyncResult::Reference>{"reference"},
                                   Field<&SyncResult::Applied>{"applied"},     Field<&SyncResult::Reason>{"reason"}};
};

template <>
struct RecordFields<SyncOptions> {
  static constexpr std::string_view name = "SyncOptions";
  static constexpr std::tuple list{Field<&SyncOptions::Encoding>{"encoding"},
                                   Field<&SyncOptions::AudioTrackIndex>{"audioTrackIndex"}};
};

struct SyncRequest {
  std::string video;
  // Each is aligned by itself against the same reference: the sound is decoded once.
  std::vector<std::string> subtitles;
  std::string encoding;           // the subtitles' encoding; empty: detected
  int64_t audioTrackIndex = -1;  // stream index; -1 (or not an audio stream): the default audio
  // The n-th audio track, counted among the audio tracks alone, as the batch keeps it;
  // -1 (or beyond the last): audioTrackIndex decides.
  int64_t audioOrdinal = -1;
  // Asked while the sound is decoded; true ends the analysis (every result refused
  // with the reason "已停止").
  std::function<bool()> stopRequested;
};

// One result per subtitle, in order. Never throws; failures are refusals with a reason.
std::vector<SyncResult> analyzeSync(const SyncRequest& request);

// A reference shorter than this holds too few turns of speech to tell one timing from
// another: a refusal says the video is too short.
inline constexpr double kShortReferenceSeconds = 180;
// Why an alignment below the confidence threshold is refused, in words a user acts on.
std::string syncRefusalReason(const sync::Alignment& alignment, double referenceSeconds);

// The log line of a result: "自动对齐: +2.340 秒，速度 25/23.976（置信度 0.92，参照: 音频）",
// or "未能可靠对齐，保持原时间（置信度 0.31）".
std::string syncLogText(const SyncResult& result);
// Logs a result: the line above ("ok" when applied, else "warn"), and for a refusal
// the reason at "info".
void logSyncResult(App& app, const SyncResult& result);

// The move a result asks of every stamp, rounded to the stamp's units.
StampMove syncMove(const SyncResult& result);
// Applies an applied result to the copy ffmpeg reads of the i-th subtitle; a refused
// result changes nothing. The source file is never written.
bool applySync(Utf8SubtitleCopies& copies, size_t i, const SyncResult& result, std::string* error);

// "Movie.synced.srt" beside "Movie.srt".
std::string syncedFilePath(const std::string& subtitle);
// Writes the subtitle with every stamp moved to syncedFilePath, keeping its encoding
// and BOM. Logs "已保存对齐后的字幕 → NAME" or the failure.
bool SaveSyncedSubtitle(App& app, const std::string& subtitle, double offset, double ratio,
                        const std::string& encoding = {});

// Bridge operation: aligns one subtitle to one video and logs the result.
SyncResult AnalyzeSubtitleSync(App& app, const std::string& video, const std::string& subtitle,
                               const SyncOptions& options);

void registerSyncOperations(OperationTable& table);

}  // namespace corvane
