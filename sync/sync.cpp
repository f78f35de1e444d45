/*
 * Works out an offset and speed ratio for each subtitle of a video, and turns them into log lines,
 * retimed copies or a saved file. analyzeSync gives each subtitle a Subject and tries references
 * in order: the video's text subtitle tracks, then its decoded sound, which is skipped once no
 * Subject is still open. Failures to read or decode end up as refusals in the result, so callers
 * look at Applied and Reason.
 */
#include "sync/sync.h"

#include <algorithm>
#include <cmath>

#include "base/printf.h"
#include "app/listing.h"
#include "base/paths.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "sync/align.h"
#include "sync/media.h"
#include "sync/speech.h"

namespace corvane {

namespace {

// Fewer cues than this give too little to align by.
constexpr size_t kMinCues = 10;
// A video with less speech than this share of its length has none to align to.
constexpr double kMinSpeechShare = 0.02;

constexpr std::string_view kAudio = "audio";
constexpr std::string_view kTrack = "track ";

// done means that no more references are tried, after a confident match and after a refusal alike.
// A match that was too weak leaves it false, with its numbers in result until the next reference
// overwrites them.
struct Subject {
  std::vector<sync::Interval> cues;
  SyncResult result;
  bool done = false;
};

void refuse(Subject& s, std::string reason) {
  s.result.Applied = false;
  s.result.Reason = std::move(reason);
  s.done = true;
}

double hundredths(double v) { return std::round(v * 100) / 100; }

// The result of an alignment; done when applied.
void judge(Subject& s, const sync::Alignment& a, std::string reference, double referenceSeconds) {
  s.result.Offset = std::round(a.offset * 1000) / 1000;
  s.result.Ratio = a.ratio;
  s.result.Confidence = hundredths(a.confidence);
  s.result.Reference = std::move(reference);
  // The rounded confidence is the one compared, so the decision agrees with the logged number:
  // 0.596 becomes 0.60 and is applied, 0.594 becomes 0.59 and is not.
  s.result.Applied = s.result.Confidence >= sync::kMinConfidence;
  s.result.Reason = s.result.Applied ? std::string() : syncRefusalReason(a, referenceSeconds);
  s.done = s.result.Applied;
}

bool readCues(const std::string& path, const std::string& encoding, Subject& s) {
  subcue::LoadedCues loaded;
  std::string error;
  if (!subcue::loadCues(path, loaded, &error, encoding)) {
    refuse(s, error);
    return false;
  }
  const StampSyntax& stamp = loaded.format->stamp;
  for (const auto& cue : loaded.cues) {
    const double start = static_cast<double>(stamp.toMs(cue.start)) / 1000;
    const double end = static_cast<double>(stamp.toMs(cue.end)) / 1000;
    // Cues of zero or negative length are dropped before the count below: 12 cues with 3 such
    // leave 9, and the file is refused.
    if (end > start) s.cues.push_back({start, end});
  }
  if (s.cues.size() < kMinCues) {
    refuse(s, formatText("字幕只有 %zu 条，至少需要 %zu 条才能可靠对齐", s.cues.size(), kMinCues));
    return false;
  }
  return true;
}

bool allDone(const std::vector<Subject>& subjects) {
  for (const auto& s : subjects) {
    if (!s.done) return false;
  }
  return true;
}

void refuseRest(std::vector<Subject>& subjects, const std::string& reason) {
  for (auto& s : subjects) {
    if (!s.done) refuse(s, reason);
  }
}

}  // namespace

std::vector<SyncResult> analyzeSync(const SyncRequest& request) {
  std::vector<Subject> subjects(request.subtitles.size());
  for (size_t i = 0; i < subjects.size(); ++i) readCues(request.subtitles[i], request.encoding, subjects[i]);

  sync::VideoStreams streams;
  std::string error;
  // On failure streams stays empty and every Subject is done, so the track loop and the sound step
  // below are both passed over.
  if (!allDone(subjects) && !sync::readVideoStreams(request.video, streams, &error)) {
    refuseRest(subjects, "无法读取视频: " + error);
  }
  // A subtitle track of the video is in time with it by construction, and is read in a
  // moment; the sound is the fallback.
  for (int track : streams.textSubtitles) {
    if (allDone(subjects)) break;
    std::vector<sync::Interval> reference;
    // A track that cannot be read or has too few cues refuses nobody, since another track or the
    // sound may still serve.
    if (!sync::readTrackCues(request.video, track, reference, &error) || reference.size() < kMinCues) continue;
    double end = 0;
    for (const auto& cue : reference) end = std::max(end, cue.end);
    const std::vector<uint8_t> frames =
        sync::intervalFrames(reference, 1, 0, static_cast<size_t>(end / sync::kFrameSeconds) + 1);
    for (auto& s : subjects) {
      if (!s.done) judge(s, sync::align(frames, s.cues), std::string(kTrack) + std::to_string(track), end);
    }
  }
  if (!allDone(subjects)) {
    // Later choices override earlier ones: the default, then the stream index, then the ordinal.
    // With audio streams 1 and 3, ordinal 1 picks stream 3 whatever the index says.
    int audio = streams.defaultAudio;
    for (int a : streams.audio) {
      if (a == request.audioTrackIndex) audio = a;
    }
    if (request.audioOrdinal >= 0 && static_cast<size_t>(request.audioOrdinal) < streams.audio.size()) {
      audio = streams.audio[static_cast<size_t>(request.audioOrdinal)];
    }
    std::vector<uint8_t> speech;
    if (audio < 0) {
      refuseRest(subjects, "视频没有音轨");
    } else if (!sync::decodeSpeechFrames(request.video, audio, request.stopRequested, speech, &error)) {
      // A stop also comes back as a failed decode, so the callback is asked again to tell the two
      // apart; it may be unset, hence the first test.
      const bool stopped = request.stopRequested && request.stopRequested();
      refuseRest(subjects, stopped ? std::string("已停止") : "无法解码音频: " + error);
    } else {
      double share = 0;
      // Frames are 0 or 1, so the sum counts the speech frames: 60 s of sound is 6000 frames and
      // needs at least 120.
      for (uint8_t f : speech) share += f;
      if (speech.empty() || share < kMinSpeechShare * static_cast<double>(speech.size())) {
        refuseRest(subjects, "视频中没有检测到语音");
      }
      for (auto& s : subjects) {
        if (!s.done) {
          judge(s, sync::align(speech, s.cues), std::string(kAudio),
                static_cast<double>(speech.size()) * sync::kFrameSeconds);
        }
        // The sound is the last reference, so a weak match is final here and keeps the reason that
        // judge gave it.
        s.done = true;
      }
    }
  }
  std::vector<SyncResult> results;
  results.reserve(subjects.size());
  for (auto& s : subjects) results.push_back(std::move(s.result));
  return results;
}

std::string syncRefusalReason(const sync::Alignment& a, double referenceSeconds) {
  const double share = a.referenceShare;
  // Example: a cueShare of 0.8 over a share of 0.5 gives 0.3 / 0.5 = 0.6, and placed is then 0.6 /
  // 0.8 = 0.75. A share of 1 would divide by zero and counts as no lift.
  const double lift = share < 1 ? (a.cueShare - share) / (1 - share) : 0;
  // Whichever of the two measures of the confidence fell shorter is the reason.
  const double placed = std::clamp(lift / sync::kFullLift, 0.0, 1.0);
  const double alone = std::clamp(a.separation / sync::kFullSeparation, 0.0, 1.0);
  if (placed < alone) return "字幕的时间与视频中的对白对不上，可能不是这个视频的字幕";
  if (referenceSeconds < kShortReferenceSeconds) {
    return "视频太短（" + friendlyDuration(referenceSeconds) + "），无法可靠对齐；可改用手动偏移";
  }
  return "有几个时间位置同样吻合，无法确定哪个正确；可改用手动偏移";
}

std::string syncLogText(const SyncResult& result) {
  if (!result.Applied) return formatText("未能可靠对齐，保持原时间（置信度 %.2f）", result.Confidence);
  std::string reference = "音频";
  if (result.Reference.starts_with(kTrack)) reference = "字幕轨 " + result.Reference.substr(kTrack.size());
  std::string speed;
  const std::string_view name = sync::speedRatioName(result.Ratio);
  if (name != "1") speed = "，速度 " + std::string(name);
  return formatText("自动对齐: %+.3f 秒%s（置信度 %.2f，参照: %s）", result.Offset, speed.c_str(), result.Confidence,
                    reference.c_str());
}

void logSyncResult(App& app, const SyncResult& result) {
  app.log(result.Applied ? "ok" : "warn", syncLogText(result));
  if (!result.Applied && !result.Reason.empty()) app.log("info", "原因: " + result.Reason);
}

StampMove syncMove(const SyncResult& result) { return StampMove(result.Ratio, result.Offset, true); }

bool applySync(Utf8SubtitleCopies& copies, size_t i, const SyncResult& result, std::string* error) {
  // Keeping the original timing is a valid outcome, so a refusal returns success and leaves error
  // untouched.
  if (!result.Applied) return true;
  return copies.retime(i, syncMove(result), error);
}

std::string syncedFilePath(const std::string& subtitle) {
  const std::string name = baseName(subtitle);
  const std::string ext = extensionOf(name);
  const std::string folder = dirName(subtitle);
  const std::string synced = name.substr(0, name.size() - ext.size()) + ".synced" + ext;
  return folder.empty() ? synced : joinPath(folder, synced);
}

bool SaveSyncedSubtitle(App& app, const std::string& subtitle, double offset, double ratio,
                        const std::string& encoding) {
  if (subtitle.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  // NaN would pass the ratio <= 0 test, so the finite checks are needed too. A zero ratio would
  // put every cue at one time, and a negative one would reverse their order.
  if (!std::isfinite(offset) || !std::isfinite(ratio) || ratio <= 0) {
    app.log("error", "对齐参数无效");
    return false;
  }
  const std::string target = syncedFilePath(subtitle);
  std::string error, written;
  if (!writeMovedSubtitleAside(app.fileWriter(), subtitle, target, StampMove(ratio, offset, true), encoding, &written,
                               &error)) {
    app.log("error", error);
    return false;
  }
  logWrittenName(app, "ok", "已保存对齐后的字幕 → ", target, written);
  return true;
}

SyncResult AnalyzeSubtitleSync(App& app, const std::string& video, const std::string& subtitle,
                               const SyncOptions& options) {
  SyncResult result;
  if (video.empty()) {
    app.log("error", "请先选择视频文件");
    result.Reason = "请先选择视频文件";
    return result;
  }
  if (subtitle.empty()) {
    app.log("error", "请先选择字幕文件");
    result.Reason = "请先选择字幕文件";
    return result;
  }
  app.log("info", "正在分析字幕时间: " + baseName(subtitle));
  SyncRequest request{video, {subtitle}, options.Encoding, options.AudioTrackIndex, -1, {}};
  result = analyzeSync(request).front();
  logSyncResult(app, result);
  return result;
}

}  // namespace corvane
