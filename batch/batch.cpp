#include "batch/batch.h"

#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/dialogs.h"
#include "app/listing.h"
#include "app/runner.h"
#include "base/printf.h"
#include <glib.h>

#include "ffcmd/hardsub.h"
#include "fonts/fonts.h"
#include "sync/sync.h"
#include "ffcmd/probe.h"
#include "ffcmd/softmux.h"
#include "platform/filesystem.h"
#include "platform/folderlock.h"
#include "platform/rename.h"
#include "platform/trash.h"
#include "subtitle/format.h"
#include "subtitle/utf8copy.h"

namespace corvane {

std::string failureExcerpt(const std::string& text) {
  if (text.size() <= 400) return text;
  return "..." + lastBytes(text, 400);
}

double OutputExpectation::tolerance() const {
  const double length = std::max(pictureEnd.value_or(0.0), soundEnd.value_or(0.0));
  return std::max(1.0, length * 0.02);
}

double OutputExpectation::tailFrom() const {
  std::optional<double> earliest;
  for (const auto& end : {pictureEnd, soundEnd}) {
    if (end && (!earliest || *end < *earliest)) earliest = end;
  }
  // From where the earlier end must still be seen, less a second.
  return earliest ? std::max(0.0, *earliest - tolerance() - 1.0) : 0.0;
}

OutputExpectation expectationFor(const BatchSettings& settings, const MediaFacts& source, size_t addedSubtitles) {
  const ProcessOptions& options = settings.options;
  OutputExpectation e;
  e.videoStreams = std::max(1, source.videoStreams);
  if (options.AudioTrackIndex < 0) {
    e.audioStreams = source.audioStreams;
    e.soundEnd = source.soundEnd;
  } else if (options.AudioTrackIndex < source.audioStreams) {
    e.audioStreams = 1;
    e.soundEnd = source.soundEndOf(static_cast<int>(options.AudioTrackIndex));
  }
  // A negative delay trims the start of the sound, so it may end that much earlier.
  if (e.soundEnd && options.AudioDelay < 0) *e.soundEnd += static_cast<double>(options.AudioDelay) / 1000.0;
  e.subtitleStreams =
      options.Hardsub ? 0 : static_cast<int>(addedSubtitles) + (options.KeepOriginalSubs ? source.subtitleStreams : 0);
  e.pictureEnd = source.pictureEnd;
  // The user's own arguments can drop or pick streams; what they say is expected.
  for (const auto& arg : settings.extraArgs) {
    if (arg == "-an") e.audioStreams = 0;
    if (arg == "-sn") e.subtitleStreams = 0;
    if (arg == "-vn") e.videoStreams = 0;
    if (arg == "-map" || arg.rfind("-map:", 0) == 0) e.exactCounts = false;
  }
  if (e.audioStreams == 0) e.soundEnd.reset();
  if (e.videoStreams == 0) e.pictureEnd.reset();
  return e;
}

namespace {

std::string countsText(int video, int audio, int subtitle) {
  return formatText("视频 %d、音频 %d、字幕 %d", video, audio, subtitle);
}

}  // namespace

bool judgeOutput(const MediaFacts& written, const OutputExpectation& expected, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  const bool countsDiffer =
      expected.exactCounts
          ? written.audioStreams != expected.audioStreams || written.subtitleStreams != expected.subtitleStreams
          : written.videoStreams + written.audioStreams + written.subtitleStreams == 0;
  if (written.videoStreams < expected.videoStreams || countsDiffer) {
    return fail("流不符: 输出 " + countsText(written.videoStreams, written.audioStreams, written.subtitleStreams) +
                "，应为 " + countsText(expected.videoStreams, expected.audioStreams, expected.subtitleStreams));
  }
  // The ends of the packets really present: a file cut by a full disk can still
  // claim the full duration in its header.
  const double tolerance = expected.tolerance();
  if (expected.pictureEnd) {
    if (!written.pictureEnd) return fail("文件末尾没有画面数据");
    if (*written.pictureEnd < *expected.pictureEnd - tolerance || *written.pictureEnd > *expected.pictureEnd + tolerance) {
      return fail(formatText("画面时长不符: 输出 %.2f 秒，源 %.2f 秒", *written.pictureEnd, *expected.pictureEnd));
    }
  }
  if (expected.soundEnd) {
    if (!written.soundEnd) return fail("文件末尾没有声音数据");
    if (*written.soundEnd < *expected.soundEnd - tolerance) {
      return fail(formatText("声音只到 %.2f 秒，源 %.2f 秒", *written.soundEnd, *expected.soundEnd));
    }
  }
  return true;
}

void emitHistory(App& app, const std::string& file, const std::string& mode, const std::string& elapsed, bool ok) {
  app.emit("history", json(HistoryRecord{dateTimeText(), file, mode, elapsed, ok}));
}

void sendNotification(App& app, const std::string& summary) {
  if (app.host() != nullptr) app.host()->notify(summary);
}

namespace {

// Creates the temporary file the encoder writes into, beside the output; its real
// extension stays last so the encoder picks the container from it.
std::string makeTempOutput(const std::string& output, std::string* error) {
  const std::string dir = dirName(output);
  const std::string name = baseName(output);
  const std::string ext = extensionOf(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  for (int n = 1; n < 1000; ++n) {
    std::string tag = n == 1 ? ".corvane-tmp" : ".corvane-tmp-" + std::to_string(n);
    std::string path = joinPath(dir, "." + stem + tag + ext);
    if (platform::createNewFile(path)) return path;
    if (errno != EEXIST) {
      *error = std::strerror(errno);
      return {};
    }
  }
  *error = "no free temporary name";
  return {};
}

// A pair whose encoder has ended; left to do: read the output back, put it in place
// and move the sources away.
struct EncodedPair {
  const PlannedPair* planned = nullptr;
  std::string temp;
  std::string output;
  std::string mode;
  OutputExpectation expected;
  std::chrono::steady_clock::time_point start;
  std::string failure;    // the encoder's or the preparation's; empty when it ended well
  bool readBack = false;  // the output exists and must be verified
};

// One batch on its way: the pairs it runs at once, the read-back beside them, and
// what the pairs share (claimed outputs, the sources still standing, the subtitles
// several pairs use), each guarded by one lock.
class BatchRun {
 public:
  BatchRun(App& app, const BatchPlan& plan, RunControl& control)
      : app_(app), plan_(plan), settings_(plan.settings), control_(control) {
    claimed_ = plan.claimedOutputs;
    for (const auto& pair : plan.pairs) {
      for (const auto& sub : sourceSubtitles(pair)) subtitleUses_[sub].remaining++;
    }
    skipped_ = static_cast<int>(plan.unmatched.size());
  }

  void run() {
    std::thread finisher([this] { finishLoop(); });
    std::vector<std::thread> workers;
    const int jobs = std::clamp(settings_.jobs, 1, std::max(1, total()));
    for (int k = 0; k < jobs; ++k) workers.emplace_back([this] { workLoop(); });
    for (auto& w : workers) w.join();
    {
      std::lock_guard<std::mutex> lock(lock_);
      workersDone_ = true;
    }
    queued_.notify_all();
    finisher.join();
  }

  int total() const { return static_cast<int>(plan_.pairs.size()); }
  int successes() const { return successes_; }
  int attempted() const { return attempted_; }
  int skipped() const { return skipped_; }
  int finished() const { return finished_; }
  int alignmentRefused() const { return alignmentRefused_; }

 private:
  struct SubtitleUse {
    int remaining = 0;  // pairs that have not finished with it yet
    bool allOk = true;  // every pair that used it so far succeeded
  };

  // The subtitle files a pair answers for: its own and the originals its synced copies
  // stand in for.
  static std::vector<std::string> sourceSubtitles(const PlannedPair& pair) {
    std::vector<std::string> out = pair.subtitles;
    for (const auto& original : pair.replaced) {
      if (!original.empty()) out.push_back(original);
    }
    return out;
  }

  // A line of one pair: it names its pair when several can run, so lines of pairs
  // running at once can be told apart.
  void log(const PlannedPair& pair, std::string_view level, std::string_view msg) {
    json payload = {{"time", clockText()}, {"level", level}, {"msg", msg}};
    if (total() > 1) payload["pair"] = pair.position;
    app_.emit("log", payload);
  }

  void emitBatchProgress() {
    json running = json::array();
    std::string current;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (const auto& [position, file] : running_) running.push_back({{"pair", position}, {"file", file}});
      if (!running_.empty()) current = running_.rbegin()->second;
    }
    json payload = BatchProgressPayload{finished_, total(), current};
    payload["running"] = std::move(running);
    app_.emit("batchProgress", payload);
  }

  void emitPairProgress(const PlannedPair& pair, int pct, double elapsed) {
    json payload = ProgressPayload{pct, elapsed};
    payload["pair"] = pair.position;
    payload["file"] = baseName(pair.video);
    app_.emit("progress", payload);
  }

  // What a pair needs before its encoder starts, worked out ahead: with one job it
  // is made for the next pair while this pair's encoder runs.
  struct Preparation {
    Preparation() = default;
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;
    // The fonts' work folder goes with the pair, whatever its outcome; the links in
    // it to the user's fonts are removed, never followed.
    ~Preparation() {
      if (!fontWork.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(fontWork, ec);
      }
    }
    std::optional<MediaFacts> source;
    std::string sourceError;
    // ffmpeg reads subtitles in other encodings from UTF-8 copies, gone with the pair.
    Utf8SubtitleCopies copies;
    std::string copyError;
    std::string fontWork;
    std::optional<PairFonts> fonts;
    std::vector<LogLine> lines;  // logged when the pair runs, after its own first lines
    bool alignmentRefused = false;  // a subtitle keeps its own timing
  };

  // Fonts matter where they are attached (MKV), kept with the source's tracks, or
  // drawn into the picture.
  bool usesFonts() const {
    const ProcessOptions& o = settings_.options;
    if (o.Hardsub) return true;
    return settings_.format == "mkv" && (o.EmbedFonts || o.KeepOriginalSubs);
  }

  std::unique_ptr<Preparation> prepare(const PlannedPair& pair) {
    auto prep = std::make_unique<Preparation>();
    prep->source = readMediaFacts(pair.video, {}, &prep->sourceError);
    if (!prep->source) return prep;
    if (!prep->copies.prepare(pair.subtitles, settings_.options.SubtitleEncoding, &prep->copyError)) return prep;
    if (settings_.autoSync) alignSubtitles(pair, *prep);
    if (usesFonts()) prepareFontsOf(pair, *prep);
    return prep;
  }

  // Each subtitle put in time with the video, in the copy ffmpeg reads; a result that
  // is not clearly right leaves the subtitle's own timing.
  void alignSubtitles(const PlannedPair& pair, Preparation& prep) {
    SyncRequest request;
    request.video = pair.video;
    request.subtitles = prep.copies.paths();
    request.encoding = "UTF-8";
    // The sound the output keeps is the one the subtitle must meet.
    request.audioOrdinal = settings_.options.AudioTrackIndex;
    request.stopRequested = [this] { return control_.stopped(); };
    const std::vector<SyncResult> results = analyzeSync(request);
    for (size_t i = 0; i < results.size(); ++i) {
      const SyncResult& result = results[i];
      if (pair.subtitles.size() > 1) prep.lines.push_back({"info", "字幕: " + baseName(pair.subtitles[i])});
      prep.lines.push_back({result.Applied ? "ok" : "warn", syncLogText(result)});
      if (!result.Applied && !result.Reason.empty()) prep.lines.push_back({"info", "原因: " + result.Reason});
      if (!result.Applied) prep.alignmentRefused = true;
      std::string error;
      if (!applySync(prep.copies, i, result, &error)) {
        prep.lines.push_back({"warn", "未能写入对齐后的字幕，保持原时间: " + error});
      }
    }
  }

  void prepareFontsOf(const PlannedPair& pair, Preparation& prep) {
    const ProcessOptions& o = settings_.options;
    if (!o.EmbedFonts && !o.Hardsub) {
      // Only the source's own attachments go along with its kept tracks.
      prep.fonts.emplace();
      prep.fonts->mux.keptAttachments = static_cast<size_t>(prep.source->attachments);
      return;
    }
    gchar* made = g_dir_make_tmp("corvane-fonts-XXXXXX", nullptr);
    if (made == nullptr) return;
    prep.fontWork = made;
    g_free(made);
    FontRequest request;
    request.subtitles = prep.copies.paths();
    request.encoding = "UTF-8";
    request.video = pair.video;
    request.inputDir = o.InputDir;
    request.fontMode = o.FontMode;
    request.hardsub = o.Hardsub;
    request.keepSourceAttachments = o.KeepOriginalSubs && !o.Hardsub;
    request.workDir = prep.fontWork;
    request.stopped = [this] { return control_.stopped(); };
    request.rights = settings_.rights;
    // One cache serves the batch: the fonts' names are read once.
    std::lock_guard<std::mutex> lock(fontLock_);
    prep.fonts = prepareFonts(request, fonts_);
    prep.lines.insert(prep.lines.end(), prep.fonts->logLines.begin(), prep.fonts->logLines.end());
  }

  // Starts the preparation of the pair at `index` unless it was taken or started.
  void prepareAhead(int index) {
    if (index >= total() || control_.startsNoMore()) return;
    const PlannedPair& next = plan_.pairs[static_cast<size_t>(index)];
    if (!next.skip.empty()) return;
    std::lock_guard<std::mutex> lock(lock_);
    if (next_.load() > index || ahead_.count(index) != 0) return;
    ahead_[index] = std::async(std::launch::async, [this, &next] { return prepare(next); });
  }

  std::unique_ptr<Preparation> takePreparation(const PlannedPair& pair) {
    std::future<std::unique_ptr<Preparation>> made;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (auto it = ahead_.find(pair.position - 1); it != ahead_.end()) {
        made = std::move(it->second);
        ahead_.erase(it);
      }
    }
    return made.valid() ? made.get() : prepare(pair);
  }

  void workLoop() {
    for (;;) {
      if (control_.startsNoMore()) return;
      const int index = next_.fetch_add(1);
      if (index >= total()) return;
      runPair(plan_.pairs[static_cast<size_t>(index)]);
    }
  }

  void runPair(const PlannedPair& pair) {
    const std::string name = baseName(pair.video);
    {
      std::lock_guard<std::mutex> lock(lock_);
      running_[pair.position] = name;
    }
    // The count comes first, so a host can place the pair's lines at once.
    emitBatchProgress();
    // The line carries its pair's place; hosts show it, so the text names only the file.
    if (total() > 1) log(pair, "info", "── " + name);
    emitPairProgress(pair, 0, 0);
    EncodedPair encoded;
    if (auto early = encode(pair, encoded)) {
      count(pair, *early);
      return;
    }
    // Its encoder is done: the pair no longer runs, though its read-back may still be
    // under way beside the next encoder.
    {
      std::lock_guard<std::mutex> lock(lock_);
      running_.erase(pair.position);
    }
    emitBatchProgress();
    std::lock_guard<std::mutex> lock(lock_);
    ready_.push_back(std::move(encoded));
    queued_.notify_all();
  }

  // Logs the pair, checks its source and runs its encoder into a temporary file. An
  // outcome when the pair ends before that.
  std::optional<PairOutcome> encode(const PlannedPair& pair, EncodedPair& encoded) {
    const ProcessOptions& options = settings_.options;
    log(pair, "info", "视频: " + baseName(pair.video));
    if (!pair.skip.empty()) {
      log(pair, pair.skipIsFailure ? "error" : "warn", pair.skip);
      releaseSubtitles(pair, false);
      return pair.skipIsFailure ? PairOutcome::Failed : PairOutcome::Skipped;
    }
    std::unique_ptr<Preparation> prep = takePreparation(pair);
    if (!prep->source) {
      log(pair, "error", "无法读取视频信息: " + prep->sourceError);
      releaseSubtitles(pair, false);
      return PairOutcome::Failed;
    }
    const MediaFacts* source = &*prep->source;
    if (pair.subtitles.size() == 1) {
      log(pair, "info", "字幕: " + baseName(pair.subtitles[0]));
    } else {
      std::string names;
      for (const auto& sub : pair.subtitles) names += (names.empty() ? "" : "  |  ") + baseName(sub);
      log(pair, "info", formatText("字幕 (%zu 轨): %s", pair.subtitles.size(), names.c_str()));
    }
    for (size_t i = 0; i < pair.replaced.size() && i < pair.subtitles.size(); ++i) {
      if (pair.replaced[i].empty()) continue;
      log(pair, "info", "使用对齐后的字幕 " + baseName(pair.subtitles[i]) + "，代替 " + baseName(pair.replaced[i]));
    }
    if (pair.output != outputPathFor(options, pair.video)) {
      log(pair, "warn", "输出文件名重复，已改为: " + baseName(pair.output));
    }
    if (!prep->copyError.empty()) {
      log(pair, "error", "无法读取字幕: " + prep->copyError);
      releaseSubtitles(pair, false);
      return PairOutcome::Failed;
    }
    if (prep->alignmentRefused) ++alignmentRefused_;
    for (const auto& line : prep->lines) {
      // The missing-font hint is given once per batch.
      if (line.msg == kNoFontsHint && noFontsWarned_.exchange(true)) continue;
      log(pair, line.level, line.msg);
    }
    const SoftMuxFonts* muxFonts = prep->fonts ? &prep->fonts->mux : nullptr;
    const std::string fontsDir = prep->fonts ? prep->fonts->fontsDir : std::string();
    const Utf8SubtitleCopies& copies = prep->copies;

    std::string tempError;
    encoded.planned = &pair;
    encoded.output = pair.output;
    encoded.temp = makeTempOutput(pair.output, &tempError);
    encoded.expected = expectationFor(settings_, *source, pair.subtitles.size());

    platform::Command command;
    const std::string fmt = upperText(settings_.format);
    if (options.Hardsub) {
      auto line = hardsubModeLine(options);
      log(pair, line.level, line.msg);
      command = buildHardsubCmd(pair.video, copies.paths()[0], encoded.temp, options, fontsDir);
      encoded.mode = "硬压/" + fmt;
    } else {
      for (const auto& line : softMuxModeLines(options, pair.video, pair.subtitles, muxFonts)) {
        // The missing-font hint is given once per batch.
        if (line.msg == kNoFontsHint && noFontsWarned_.exchange(true)) continue;
        log(pair, line.level, line.msg);
      }
      command = buildSoftMuxCmd(pair.video, pair.subtitles, encoded.temp, options, copies.paths(), muxFonts);
      encoded.mode = "软封/" + fmt;
    }
    log(pair, "info", "输出: " + baseName(pair.output));

    encoded.start = std::chrono::steady_clock::now();
    prepareAhead(next_.load());
    if (encoded.temp.empty()) {
      encoded.failure = "无法创建临时输出文件: " + tempError;
      return std::nullopt;
    }
    // Progress follows the picture, which is what the encoder's time reports count.
    const double length = source->pictureEnd.value_or(source->duration);
    RunOutput run = runWithProgress(control_, command, length,
                                    [&](int pct, double elapsed) { emitPairProgress(pair, pct, elapsed); });
    if (!run.ok()) {
      encoded.failure = run.text.empty() ? run.error : failureExcerpt(run.text);
    } else {
      encoded.readBack = true;
    }
    return std::nullopt;
  }

  // The read-back and the finish of encoded pairs, beside the encoders: a pair's
  // sources stay where they are until its output has passed.
  void finishLoop() {
    for (;;) {
      EncodedPair pair;
      {
        std::unique_lock<std::mutex> lock(lock_);
        queued_.wait(lock, [&] { return !ready_.empty() || workersDone_; });
        if (ready_.empty()) return;
        pair = std::move(ready_.front());
        ready_.pop_front();
      }
      std::string reason;
      if (pair.readBack) {
        std::string error;
        auto written = readMediaFacts(pair.temp, {pair.expected.tailFrom()}, &error);
        if (!written || !judgeOutput(*written, pair.expected, &error)) reason = error;
      }
      count(*pair.planned, finish(pair, reason));
    }
  }

  // Puts a verified output in place and moves the sources away; on any failure
  // removes the temporary file and keeps the sources.
  PairOutcome finish(EncodedPair& pair, const std::string& verifyReason) {
    const PlannedPair& planned = *pair.planned;
    std::string failure = pair.failure;
    if (failure.empty() && !verifyReason.empty()) failure = "输出校验失败: " + verifyReason;
    if (failure.empty()) {
      int err = 0;
      while ((err = platform::renameNoReplace(pair.temp, pair.output)) == EEXIST) {
        // Something appeared at the name meanwhile; it stays, the output moves on.
        std::lock_guard<std::mutex> lock(lock_);
        bool ignored = false;
        pair.output = chooseOutput(settings_, planned.video, claimed_, {}, &ignored);
        claimed_.insert(pair.output);
        log(planned, "warn", "输出文件名重复，已改为: " + baseName(pair.output));
      }
      if (err != 0) failure = "无法移动输出文件: " + std::string(std::strerror(err));
    }
    if (!failure.empty() && !pair.temp.empty()) platform::removeFile(pair.temp);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pair.start).count();
    const std::string elapsed = friendlyDuration(seconds);
    const std::string videoName = baseName(planned.video);

    if (failure.empty()) {
      log(planned, "ok", "成功，耗时 " + elapsed);
      disposeSource(planned, planned.video);
      releaseSubtitles(planned, true);
      emitHistory(app_, videoName, pair.mode, elapsed, true);
      return PairOutcome::Succeeded;
    }
    releaseSubtitles(planned, false);
    if (control_.stopped()) {
      // What the stop cut short is not a fault of the file or the encoder.
      log(planned, "warn", formatText("已停止 (%s)，未完成的输出已删除，源文件保留", elapsed.c_str()));
      app_.emit("history", json(HistoryRecord{dateTimeText(), videoName, pair.mode, elapsed, false, true}));
      return PairOutcome::Stopped;
    }
    log(planned, "error", formatText("失败 (%s)\n%s", elapsed.c_str(), failure.c_str()));
    emitHistory(app_, videoName, pair.mode, elapsed, false);
    return PairOutcome::Failed;
  }

  void count(const PlannedPair& pair, PairOutcome outcome) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      running_.erase(pair.position);
      ++finished_;
      switch (outcome) {
        case PairOutcome::Succeeded: ++successes_; ++attempted_; break;
        case PairOutcome::Failed: ++attempted_; break;
        case PairOutcome::Skipped: ++skipped_; break;
        case PairOutcome::Stopped: break;
      }
    }
    emitBatchProgress();
  }

  // Moves one source away as the options ask. A failed delete is not reported; a
  // trash that is not available keeps the file and says so.
  void disposeSource(const PlannedPair& pair, const std::string& path) {
    if (settings_.sourceAction == SourceAction::Keep) return;
    bool gone = false;
    if (settings_.sourceAction == SourceAction::Delete) {
      gone = platform::removeFile(path);
    } else {
      std::string reason;
      gone = platform::moveToTrash(path, &reason);
      if (!gone) log(pair, "warn", "无法移到回收站，已保留源文件: " + baseName(path) + ": " + reason);
    }
    (void)gone;
  }

  // A pair is done with its subtitles: each is moved away after the last pair that
  // uses it, and only when every one of those pairs succeeded.
  void releaseSubtitles(const PlannedPair& pair, bool ok) {
    std::vector<std::string> done;
    {
      std::lock_guard<std::mutex> lock(lock_);
      for (const auto& sub : sourceSubtitles(pair)) {
        auto& use = subtitleUses_[sub];
        use.remaining--;
        if (!ok) use.allOk = false;
        if (use.remaining <= 0 && use.allOk) done.push_back(sub);
      }
    }
    for (const auto& sub : done) disposeSource(pair, sub);
  }

  App& app_;
  const BatchPlan& plan_;
  const BatchSettings& settings_;
  RunControl& control_;
  std::atomic<int> next_{0};
  std::atomic<bool> noFontsWarned_{false};
  std::atomic<int> alignmentRefused_{0};  // pairs with a subtitle whose alignment was refused
  std::mutex fontLock_;
  FontCache fonts_;

  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<EncodedPair> ready_;
  bool workersDone_ = false;
  std::set<std::string> claimed_;
  std::map<std::string, SubtitleUse> subtitleUses_;
  std::map<int, std::string> running_;  // position -> video name
  std::map<int, std::future<std::unique_ptr<Preparation>>> ahead_;  // index -> preparation under way
  int successes_ = 0;
  int attempted_ = 0;
  int skipped_ = 0;
  int finished_ = 0;
};

// Keeps a batch's control known to the App while it runs, so that a stop reaches it.
class RunEnrolment {
 public:
  RunEnrolment(App& app, const std::string& folder) : app_(app), control_(std::make_shared<RunControl>(folder)) {
    app_.addRun(control_);
  }
  ~RunEnrolment() { app_.removeRun(control_); }
  RunEnrolment(const RunEnrolment&) = delete;
  RunEnrolment& operator=(const RunEnrolment&) = delete;
  RunControl& control() { return *control_; }

 private:
  App& app_;
  std::shared_ptr<RunControl> control_;
};

}  // namespace

json PreviewBatch(ProcessOptions options, const CallRights& rights) {
  json empty = {{"pairs", json::array()}, {"unmatchedVideos", json::array()}, {"unusedSubtitles", json::array()}};
  if (options.InputDir.empty()) return empty;
  auto settings = readSettings(std::move(options), nullptr);
  if (!settings) return empty;
  settings->rights = rights;
  const BatchPlan plan = makePlan(std::move(*settings));
  json result = planJson(plan);
  // Only styled subtitles name fonts; the fonts are looked for as the run will.
  const ProcessOptions& o = plan.settings.options;
  const bool fontsMatter = o.Hardsub || (o.EmbedFonts && plan.settings.format == "mkv");
  FontCache cache;
  for (size_t i = 0; i < plan.pairs.size(); ++i) {
    const PlannedPair& pair = plan.pairs[i];
    json missing = json::array();
    // What the log would warn of before the start: the container's hints, then the fonts.
    json warnings = json::array();
    const bool styled = std::any_of(pair.subtitles.begin(), pair.subtitles.end(), [](const std::string& sub) {
      const SubtitleFormat* format = subtitleFormatOfPath(sub);
      return format != nullptr && format->styled;
    });
    if (pair.skip.empty() && !o.Hardsub) {
      // The fonts the run attaches are chosen for the pair: the folder's hint does not apply.
      const SoftMuxFonts chosen;
      for (const auto& line : softMuxModeLines(o, pair.video, pair.subtitles, &chosen)) {
        if (line.level == "warn") warnings.push_back(line.msg);
      }
    }
    if (fontsMatter && styled && pair.skip.empty()) {
      FontPreview fonts = previewFonts(pair.subtitles, o.SubtitleEncoding, pair.video, o.InputDir, cache, plan.settings.rights);
      missing = std::move(fonts.missing);
      for (auto& line : fonts.lacking) warnings.push_back(std::move(line));
    }
    result["pairs"][i]["missingFonts"] = std::move(missing);
    result["pairs"][i]["warnings"] = std::move(warnings);
  }
  return result;
}

bool ProcessFiles(App& app, ProcessOptions options, const CallRights& rights) {
  // Refused before anything else, so a running batch's progress stays untouched.
  if (options.InputDir.empty()) {
    app.log("error", "未选择输入目录");
    return false;
  }
  if (options.OutputDir.empty()) {
    app.log("error", "未选择输出目录");
    return false;
  }
  std::string settingsError;
  auto settings = readSettings(std::move(options), &settingsError);
  if (!settings) {
    app.log("error", settingsError);
    return false;
  }
  settings->rights = rights;
  platform::FolderLock::Outcome lockOutcome;
  std::string lockError;
  auto lock = platform::FolderLock::tryLock(settings->options.InputDir, lockOutcome, &lockError);
  if (lockOutcome == platform::FolderLock::Outcome::Busy) {
    app.log("error", "该输入目录正在处理中，请等待当前任务完成");
    return false;
  }
  RunEnrolment enrolment(app, settings->options.InputDir);

  app.emit("progress", json(ProgressPayload{0, 0}));
  app.log("info", "扫描文件...");
  // Whether ffmpeg runs is known from an earlier check of the same binary, or found
  // beside the listing and pairing, which write nothing.
  std::future<bool> ffmpegWorks = std::async(std::launch::async, CheckFFmpegRemembered);
  const BatchPlan plan = makePlan(std::move(*settings));
  if (!ffmpegWorks.get()) {
    app.log("error", kFFmpegUnavailable);
    return false;
  }
  const ProcessOptions& opts = plan.settings.options;
  std::string dirError;
  if (!makeDirs(opts.OutputDir, &dirError)) {
    app.log("error", "创建输出目录失败: " + dirError);
    return false;
  }
  if (plan.videos.empty()) {
    app.log("error", "未找到视频文件");
    return false;
  }
  if (plan.subtitles.empty()) {
    app.log("error", "未找到字幕文件");
    return false;
  }
  for (const auto& video : plan.unmatched) {
    app.log("warn", (plan.settings.multiSub ? "未找到匹配字幕，跳过: " : "未找到匹配的字幕，已跳过: ") + baseName(video));
  }
  if (plan.pairs.empty()) {
    app.log("error", "无法配对视频和字幕");
    return false;
  }
  if (plan.singleFilm) app.log("info", pairingReason(plan));

  const int total = static_cast<int>(plan.pairs.size());
  app.log("info", formatText("共 %d 对文件，开始处理...", total));
  if (plan.settings.jobs > 1 && total > 1) {
    app.log("info", formatText("同时处理 %d 对", std::min(plan.settings.jobs, total)));
  }
  BatchRun run(app, plan, enrolment.control());
  run.run();

  const int successes = run.successes();
  if (enrolment.control().stopped() || run.finished() < total) {
    if (run.finished() < total) app.log("warn", formatText("已中止（完成 %d/%d）", successes, total));
    return successes > 0;
  }

  const int failures = run.attempted() - successes;
  std::string summary;
  if (failures == 0) app.emit("progress", json(ProgressPayload{100, 0}));
  if (failures == 0 && run.skipped() == 0) {
    summary = formatText("全部完成，共 %d 个文件", successes);
  } else {
    summary = formatText("完成 %d/%d，%d 个失败", successes, run.attempted(), failures);
    if (run.skipped() > 0) summary += formatText("，%d 个跳过", run.skipped());
  }
  // A pair that kept its own timing still succeeded, but not as the user asked: a warning.
  if (run.alignmentRefused() > 0) summary += formatText("，%d 对未能可靠对齐，保持原时间", run.alignmentRefused());
  const bool clean = failures == 0 && run.skipped() == 0 && run.alignmentRefused() == 0;
  app.log(clean ? "ok" : "warn", summary);
  if (opts.Notify) sendNotification(app, summary);
  if (opts.AutoOpenOutput && successes > 0) OpenDirectory(app, opts.OutputDir);
  return successes > 0;
}

}  // namespace corvane
