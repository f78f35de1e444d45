#include "batch/batch.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "app/files.h"
#include "app/runner.h"
#include "base/format.h"
#include "batch/pairing.h"
#include "ffcmd/hardsub.h"
#include "ffcmd/probe.h"
#include "ffcmd/shellargs.h"
#include "ffcmd/softmux.h"
#include "platform/folderlock.h"
#include "platform/trash.h"
#include "subtitle/utf8copy.h"

namespace corvane {

namespace {

using FileId = std::pair<unsigned long long, unsigned long long>;

std::optional<FileId> fileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

// Anything at all at the path, a dangling link included.
bool anythingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

enum class SourceAction { Trash, Delete, Keep };

std::optional<SourceAction> sourceActionOf(const std::string& text) {
  if (text.empty() || text == "trash") return SourceAction::Trash;
  if (text == "delete") return SourceAction::Delete;
  if (text == "keep") return SourceAction::Keep;
  return std::nullopt;
}

// Moves one source away as the options ask. A failed delete is not reported (as
// before); a trash that is not available keeps the file and says so.
void disposeSource(App& app, BatchState& state, const std::string& path, SourceAction action) {
  if (action == SourceAction::Keep) return;
  auto id = fileId(path);
  bool gone = false;
  if (action == SourceAction::Delete) {
    gone = ::unlink(path.c_str()) == 0;
  } else {
    std::string reason;
    gone = platform::moveToTrash(path, &reason);
    if (!gone) app.log("warn", "无法移到回收站，已保留源文件: " + baseName(path) + ": " + reason);
  }
  if (gone && id) state.sources.erase(*id);
}

// A pair is done with its subtitles: each is moved away after the last pair that
// uses it, and only when every one of those pairs succeeded.
void releaseSubtitles(App& app, BatchState& state, const std::vector<std::string>& subtitles, bool ok,
                      SourceAction action) {
  for (const auto& sub : subtitles) {
    auto& use = state.subtitleUses[sub];
    use.remaining--;
    if (!ok) use.allOk = false;
    if (use.remaining <= 0 && use.allOk) disposeSource(app, state, sub, action);
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// One file name: the template and the format come from the user and must not lead
// out of the output folder.
std::string singleName(std::string text) {
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return replaceAll(std::move(text), "..", "_");
}

std::string outputNameBase(const ProcessOptions& options, const std::string& video) {
  std::string tmpl = options.FilenameTmpl;
  if (tmpl.empty()) tmpl = options.Hardsub ? "{name}.硬压中字" : "{name}.内封中字";
  return singleName(replaceAll(tmpl, "{name}", cleanFilename(stemOf(video))));
}

std::string outputExtension(const ProcessOptions& options) { return singleName(outputFormat(options)); }

std::string numberedOutput(const ProcessOptions& options, const std::string& base, int n) {
  std::string name = n <= 1 ? base : base + " (" + std::to_string(n) + ")";
  return joinPath(options.OutputDir, name + "." + outputExtension(options));
}

// The final output path of a pair: the first numbered name that this batch has not
// claimed and where nothing stands yet. A source at the plain name is answered in
// *isSource (the pair is refused then).
std::string chooseOutput(const ProcessOptions& options, const std::string& video,
                         const std::set<std::string>& claimed, const std::set<FileId>& sources, bool* isSource) {
  const std::string base = outputNameBase(options, video);
  for (int n = 1;; ++n) {
    std::string candidate = numberedOutput(options, base, n);
    if (claimed.count(candidate) != 0) continue;
    if (!anythingAt(candidate)) return candidate;
    if (auto id = fileId(candidate); id && sources.count(*id) != 0) {
      *isSource = true;
      return candidate;
    }
  }
}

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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      *error = std::strerror(errno);
      return {};
    }
  }
  *error = "no free temporary name";
  return {};
}

// Puts the verified file at the output path without ever replacing what stands
// there: EEXIST is answered, and the caller picks another name.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

struct StreamCounts {
  int video = 0;
  int audio = 0;
  int subtitle = 0;
};

StreamCounts countStreams(const ProbeReport& report) {
  StreamCounts c;
  for (const auto& s : report.streams) {
    if (s.codecType == "video" && !s.attachedPic) c.video++;
    if (s.codecType == "audio") c.audio++;
    if (s.codecType == "subtitle") c.subtitle++;
  }
  return c;
}

OutputExpectation expectationFor(const ProcessOptions& options, const ProbeReport& source, size_t addedSubtitles) {
  StreamCounts src = countStreams(source);
  OutputExpectation e;
  e.videoStreams = std::max(1, src.video);
  if (options.AudioTrackIndex < 0) {
    e.audioStreams = src.audio;
  } else {
    e.audioStreams = options.AudioTrackIndex < src.audio ? 1 : 0;
  }
  if (options.Hardsub) {
    e.subtitleStreams = 0;
  } else {
    e.subtitleStreams = static_cast<int>(addedSubtitles) + (options.KeepOriginalSubs ? src.subtitle : 0);
  }
  e.duration = source.duration;
  // The user's own arguments can drop or pick streams; what they say is expected.
  for (const auto& arg : parseShellArgs(options.ExtraArgs)) {
    if (arg == "-an") e.audioStreams = 0;
    if (arg == "-sn") e.subtitleStreams = 0;
    if (arg == "-vn") e.videoStreams = 0;
    if (arg == "-map" || arg.rfind("-map:", 0) == 0) e.exactCounts = false;
  }
  return e;
}

// The time of the last picture packet really present in the report's tail. A file
// cut by a full disk can still show the full duration in its header (or have it
// guessed), so the end of the file itself is read.
std::optional<double> lastPictureTime(const ProbeReport& report) {
  std::optional<int64_t> picture;
  for (size_t i = 0; i < report.streams.size(); ++i) {
    const auto& s = report.streams[i];
    if (s.codecType == "video" && !s.attachedPic) {
      picture = s.index.value_or(static_cast<int64_t>(i));
      break;
    }
  }
  std::optional<double> last;
  if (!picture) return last;
  for (const auto& packet : report.packets) {
    if (packet.streamIndex == *picture && (!last || packet.time > *last)) last = packet.time;
  }
  return last;
}

std::string countsText(const StreamCounts& c) {
  return formatText("视频 %d、音频 %d、字幕 %d", c.video, c.audio, c.subtitle);
}

}  // namespace

void BatchState::prepare(const std::vector<std::string>& videos, const std::vector<std::string>& subtitles,
                         const std::vector<filePair>& pairs) {
  for (const auto* list : {&videos, &subtitles}) {
    for (const auto& path : *list) {
      if (auto id = fileId(path)) sources.insert(*id);
    }
  }
  for (const auto& pair : pairs) {
    for (const auto& sub : pair.subtitles) subtitleUses[sub].remaining++;
  }
}

std::string outputPathFor(const ProcessOptions& options, const std::string& video) {
  return joinPath(options.OutputDir, outputNameBase(options, video) + "." + outputExtension(options));
}

std::string failureExcerpt(const std::string& text) {
  if (text.size() <= 400) return text;
  return "..." + lastBytes(text, 400);
}

std::string checkOutput(const ProbeReport& report, const OutputExpectation& expected) {
  StreamCounts got = countStreams(report);
  const bool countsDiffer = expected.exactCounts
                                ? got.audio != expected.audioStreams || got.subtitle != expected.subtitleStreams
                                : got.video + got.audio + got.subtitle == 0;
  if (got.video < expected.videoStreams || countsDiffer) {
    StreamCounts want{expected.videoStreams, expected.audioStreams, expected.subtitleStreams};
    return "流不符: 输出 " + countsText(got) + "，应为 " + countsText(want);
  }
  if (expected.duration > 0) {
    // A cut source (its container claims more than it holds) or a full disk gives
    // a shorter output although the encoder ended well.
    const double tolerance = std::max(1.0, expected.duration * 0.02);
    if (!(std::fabs(report.duration - expected.duration) <= tolerance)) {
      return formatText("时长不符: 输出 %.2f 秒，源 %.2f 秒", report.duration, expected.duration);
    }
  }
  return {};
}

void emitHistory(App& app, const std::string& file, const std::string& mode, const std::string& elapsed, bool ok) {
  app.emit("history", json(HistoryRecord{dateTimeText(), file, mode, elapsed, ok}));
}

void sendNotification(App& app, const std::string& summary) {
  if (app.ctx != nullptr) app.ctx->notify(summary);
}

namespace {

struct SourceProbe {
  std::optional<ProbeReport> report;
  std::string error;
};

SourceProbe probeSource(App& app, const std::string& video) {
  SourceProbe probe;
  probe.report = probeMedia(app, video, &probe.error);
  return probe;
}

// A pair whose encoder has ended; left to do: read the output back, put it in place
// and move the sources away.
struct EncodedPair {
  std::string video;
  std::vector<std::string> subtitles;
  std::string temp;
  std::string output;
  std::string mode;
  OutputExpectation expected;
  std::chrono::steady_clock::time_point start;
  std::string failure;      // the encoder's or the preparation's; empty when it ended well
  bool readBack = false;    // the output exists and must be verified
};

// Logs the pair, names its output and runs its encoder into a temporary file. An
// outcome when the pair ends before that (skipped, unreadable, output = source).
std::optional<PairOutcome> encodePair(App& app, const std::string& video, const std::vector<std::string>& subtitles,
                                      const ProcessOptions& options, BatchState& state, SourceProbe source,
                                      EncodedPair& pair) {
  const SourceAction action = sourceActionOf(options.SourceAction).value_or(SourceAction::Keep);
  app.log("info", "视频: " + baseName(video));
  if (detectHardcodedSubtitle(video)) {
    app.log("warn", "跳过（文件名含硬压关键词）");
    releaseSubtitles(app, state, subtitles, false, action);
    return PairOutcome::Skipped;
  }
  if (!source.report) {
    app.log("error", "无法读取视频信息: " + source.error);
    releaseSubtitles(app, state, subtitles, false, action);
    return PairOutcome::Failed;
  }
  if (subtitles.size() == 1) {
    app.log("info", "字幕: " + baseName(subtitles[0]));
  } else {
    std::string names;
    for (const auto& sub : subtitles) names += (names.empty() ? "" : "  |  ") + baseName(sub);
    app.log("info", formatText("字幕 (%zu 轨): %s", subtitles.size(), names.c_str()));
  }

  const std::string fmt = outputFormat(options);
  // The encoder's "-y" would replace a source, which the success then removes.
  bool isSource = false;
  std::string output = chooseOutput(options, video, state.claimedOutputs, state.sources, &isSource);
  if (isSource) {
    app.log("error", "输出文件与源文件相同，已跳过: " + baseName(output));
    releaseSubtitles(app, state, subtitles, false, action);
    return PairOutcome::Failed;
  }
  // Two pairs of one batch never write the same file, and a file that stood there
  // before is never replaced: the new one gets a number.
  if (output != outputPathFor(options, video)) app.log("warn", "输出文件名重复，已改为: " + baseName(output));
  state.claimedOutputs.insert(output);

  // ffmpeg reads subtitles in other encodings from UTF-8 copies, gone with the pair.
  Utf8SubtitleCopies copies;
  std::string copyError;
  if (!copies.prepare(subtitles, options.SubtitleEncoding, &copyError)) {
    app.log("error", "无法读取字幕: " + copyError);
    releaseSubtitles(app, state, subtitles, false, action);
    return PairOutcome::Failed;
  }

  std::string tempError;
  pair.video = video;
  pair.subtitles = subtitles;
  pair.output = output;
  pair.temp = makeTempOutput(output, &tempError);
  pair.expected = expectationFor(options, *source.report, subtitles.size());

  platform::Command command;
  if (options.Hardsub) {
    auto line = hardsubModeLine(options);
    app.log(line.level, line.msg);
    command = buildHardsubCmd(video, copies.paths()[0], pair.temp, options);
    pair.mode = "硬压/" + upperText(fmt);
  } else {
    for (const auto& line : softMuxModeLines(options, video, subtitles)) {
      if (line.msg == kNoFontsHint && std::exchange(state.noFontsWarned, true)) continue;
      app.log(line.level, line.msg);
    }
    command = buildSoftMuxCmd(video, subtitles, pair.temp, options, copies.paths());
    pair.mode = "软封/" + upperText(fmt);
  }
  app.log("info", "输出: " + baseName(output));

  pair.start = std::chrono::steady_clock::now();
  if (pair.temp.empty()) {
    pair.failure = "无法创建临时输出文件: " + tempError;
    return std::nullopt;
  }
  RunOutput run = runWithProgress(app, command, source.report->duration);
  if (!run.ok()) {
    pair.failure = run.text.empty() ? run.error : failureExcerpt(run.text);
  } else {
    pair.readBack = true;
  }
  return std::nullopt;
}

// Reads the written output back; the reason it is not what the encoder should have
// written, or empty.
std::string verifyOutput(App& app, const EncodedPair& pair) {
  const OutputExpectation& expected = pair.expected;
  const double tolerance = std::max(1.0, expected.duration * 0.02);
  std::string error;
  // Only the packets that can decide the check are listed: from where the picture
  // must still run, less a second.
  auto written = probeMediaWithTail(app, pair.temp, expected.duration - tolerance - 1.0, &error);
  if (!written) return error;
  std::string reason = checkOutput(*written, expected);
  if (!reason.empty() || expected.duration <= 0 || expected.videoStreams == 0) return reason;
  auto last = lastPictureTime(*written);
  if (!last) return "文件末尾没有画面数据";
  if (*last < expected.duration - tolerance) {
    return formatText("画面只到 %.2f 秒，源 %.2f 秒", *last, expected.duration);
  }
  return {};
}

// Puts a verified output in place and moves the sources away; on any failure removes
// the temporary file and keeps the sources.
PairOutcome finishPair(App& app, const ProcessOptions& options, BatchState& state, EncodedPair& pair,
                       const std::string& verifyReason) {
  const SourceAction action = sourceActionOf(options.SourceAction).value_or(SourceAction::Keep);
  std::string failure = pair.failure;
  if (failure.empty() && !verifyReason.empty()) failure = "输出校验失败: " + verifyReason;
  if (failure.empty()) {
    int err = 0;
    while ((err = renameNoReplace(pair.temp, pair.output)) == EEXIST) {
      // Something appeared at the name meanwhile; it stays, the output moves on.
      bool ignored = false;
      pair.output = chooseOutput(options, pair.video, state.claimedOutputs, {}, &ignored);
      state.claimedOutputs.insert(pair.output);
      app.log("warn", "输出文件名重复，已改为: " + baseName(pair.output));
    }
    if (err != 0) failure = "无法移动输出文件: " + std::string(std::strerror(err));
  }
  if (!failure.empty() && !pair.temp.empty()) ::unlink(pair.temp.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pair.start).count();
  const std::string elapsed = friendlyDuration(seconds);
  const std::string videoName = baseName(pair.video);

  if (failure.empty()) {
    app.log("ok", "成功，耗时 " + elapsed);
    disposeSource(app, state, pair.video, action);
    releaseSubtitles(app, state, pair.subtitles, true, action);
    emitHistory(app, videoName, pair.mode, elapsed, true);
    return PairOutcome::Succeeded;
  }
  releaseSubtitles(app, state, pair.subtitles, false, action);
  if (app.stopped.load()) {
    // What the stop cut short is not a fault of the file or the encoder.
    app.log("warn", formatText("已停止 (%s)，未完成的输出已删除，源文件保留", elapsed.c_str()));
    app.emit("history", json(HistoryRecord{dateTimeText(), videoName, pair.mode, elapsed, false, true}));
    return PairOutcome::Stopped;
  }
  app.log("error", formatText("失败 (%s)\n%s", elapsed.c_str(), failure.c_str()));
  emitHistory(app, videoName, pair.mode, elapsed, false);
  return PairOutcome::Failed;
}

// One pair whose source was probed already: encode, read back, finish.
PairOutcome runPair(App& app, const std::string& video, const std::vector<std::string>& subtitles,
                    const ProcessOptions& options, BatchState& state, SourceProbe source) {
  EncodedPair pair;
  if (auto early = encodePair(app, video, subtitles, options, state, std::move(source), pair)) return *early;
  std::string reason = pair.readBack ? verifyOutput(app, pair) : std::string();
  return finishPair(app, options, state, pair, reason);
}

}  // namespace

PairOutcome processPair(App& app, const std::string& video, const std::vector<std::string>& subtitles,
                        ProcessOptions options, BatchState& state) {
  SourceProbe source;
  if (!detectHardcodedSubtitle(video)) source = probeSource(app, video);
  return runPair(app, video, subtitles, options, state, std::move(source));
}

namespace {

struct Plan {
  std::vector<std::string> videos;
  std::vector<std::string> subtitles;
  std::vector<filePair> pairs;
  std::vector<std::string> unmatched;  // listed videos without a pair, in order
};

Plan makePlan(const ProcessOptions& options) {
  Plan plan;
  plan.videos = findFiles(options.InputDir, videoExtensions());
  plan.subtitles = findFiles(options.InputDir, subtitleExtensions());
  if (options.MultiSub && !options.Hardsub) {
    plan.pairs = matchFilePairsMulti(plan.videos, plan.subtitles);
  } else {
    plan.pairs = matchFilePairs(plan.videos, plan.subtitles);
  }
  size_t next = 0;
  for (const auto& video : plan.videos) {
    if (next < plan.pairs.size() && plan.pairs[next].video == video) {
      ++next;
    } else {
      plan.unmatched.push_back(video);
    }
  }
  return plan;
}

std::string absoluteDir(const std::string& dir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  return ec ? dir : abs.string();
}

}  // namespace

json previewBatch(ProcessOptions options) {
  json result = {{"pairs", json::array()}, {"unmatchedVideos", json::array()}, {"unusedSubtitles", json::array()}};
  if (options.InputDir.empty()) return result;
  options.InputDir = absoluteDir(options.InputDir);
  if (!options.OutputDir.empty()) options.OutputDir = absoluteDir(options.OutputDir);
  Plan plan = makePlan(options);
  BatchState state;
  state.prepare(plan.videos, plan.subtitles, plan.pairs);
  std::set<std::string> used;
  for (const auto& pair : plan.pairs) {
    json entry = {{"video", pair.video}, {"subtitles", pair.subtitles}, {"output", ""}, {"skip", ""}};
    for (const auto& sub : pair.subtitles) used.insert(sub);
    if (detectHardcodedSubtitle(pair.video)) {
      entry["skip"] = "跳过（文件名含硬压关键词）";
    } else if (!options.OutputDir.empty()) {
      bool isSource = false;
      std::string output = chooseOutput(options, pair.video, state.claimedOutputs, state.sources, &isSource);
      if (isSource) {
        entry["skip"] = "输出文件与源文件相同，已跳过: " + baseName(output);
      } else {
        state.claimedOutputs.insert(output);
        entry["output"] = output;
      }
    }
    result["pairs"].push_back(entry);
  }
  for (const auto& video : plan.unmatched) result["unmatchedVideos"].push_back(video);
  for (const auto& sub : plan.subtitles) {
    if (used.count(sub) == 0) result["unusedSubtitles"].push_back(sub);
  }
  return result;
}

bool ProcessFiles(App& app, ProcessOptions options) {
  // Refused before anything else, so a running batch's stop request and progress
  // stay untouched.
  if (options.InputDir.empty()) {
    app.log("error", "未选择输入目录");
    return false;
  }
  if (options.OutputDir.empty()) {
    app.log("error", "未选择输出目录");
    return false;
  }
  if (!sourceActionOf(options.SourceAction)) {
    app.log("error", "未知的源文件处理方式: " + options.SourceAction);
    return false;
  }
  options.InputDir = absoluteDir(options.InputDir);
  options.OutputDir = absoluteDir(options.OutputDir);
  platform::FolderLock::Outcome lockOutcome;
  std::string lockError;
  auto lock = platform::FolderLock::tryLock(options.InputDir, lockOutcome, &lockError);
  if (lockOutcome == platform::FolderLock::Outcome::Busy) {
    app.log("error", "该输入目录正在处理中，请等待当前任务完成");
    return false;
  }

  app.stopped.store(false);
  app.stopAfterCurrent.store(false);
  app.emit("progress", json(ProgressPayload{0, 0}));
  app.log("info", "扫描文件...");
  if (!CheckFFmpeg()) {
    app.log("error", kFFmpegUnavailable);
    return false;
  }
  std::string dirError;
  if (!makeDirs(options.OutputDir, &dirError)) {
    app.log("error", "创建输出目录失败: " + dirError);
    return false;
  }
  Plan plan = makePlan(options);
  if (plan.videos.empty()) {
    app.log("error", "未找到视频文件");
    return false;
  }
  if (plan.subtitles.empty()) {
    app.log("error", "未找到字幕文件");
    return false;
  }

  const bool multi = options.MultiSub && !options.Hardsub;
  for (const auto& video : plan.unmatched) {
    app.log("warn", (multi ? "未找到匹配字幕，跳过: " : "未找到匹配的字幕，已跳过: ") + baseName(video));
  }
  const auto& pairs = plan.pairs;
  if (pairs.empty()) {
    app.log("error", "无法配对视频和字幕");
    return false;
  }

  BatchState state;
  state.prepare(plan.videos, plan.subtitles, pairs);
  const int total = static_cast<int>(pairs.size());
  int successes = 0;
  int skipped = static_cast<int>(plan.unmatched.size());
  int attempted = 0;
  int finished = 0;
  auto count = [&](PairOutcome outcome) {
    ++finished;
    switch (outcome) {
      case PairOutcome::Succeeded: ++successes; ++attempted; break;
      case PairOutcome::Failed: ++attempted; break;
      case PairOutcome::Skipped: ++skipped; break;
      case PairOutcome::Stopped: break;
    }
  };
  auto stopRequested = [&] { return app.stopped.load() || app.stopAfterCurrent.load(); };
  // The next pair's source is probed while this pair's encoder runs, so that probe
  // costs no time of its own; the output is read back after the encoder, in order.
  auto probeAhead = [&](int k) -> std::future<SourceProbe> {
    if (k >= total || detectHardcodedSubtitle(pairs[k].video)) return {};
    return std::async(std::launch::async, [&app, video = pairs[k].video] { return probeSource(app, video); });
  };

  app.log("info", formatText("共 %d 对文件，开始处理...", total));
  std::future<SourceProbe> nextSource = probeAhead(0);
  for (int i = 0; i < total && !stopRequested(); ++i) {
    const auto& video = pairs[i].video;
    SourceProbe source = nextSource.valid() ? nextSource.get() : SourceProbe{};
    nextSource = probeAhead(i + 1);
    app.emit("batchProgress", json(BatchProgressPayload{finished, total, baseName(video)}));
    if (total > 1) app.log("info", formatText("── [%d/%d] %s", i + 1, total, baseName(video).c_str()));
    app.emit("progress", json(ProgressPayload{0, 0}));
    count(runPair(app, video, pairs[i].subtitles, options, state, std::move(source)));
  }
  app.emit("batchProgress", json(BatchProgressPayload{finished, total, ""}));
  if (app.stopped.load() || finished < total) {
    if (finished < total) app.log("warn", formatText("已中止（完成 %d/%d）", successes, total));
    return successes > 0;
  }

  const int failures = attempted - successes;
  std::string summary;
  if (failures == 0 && skipped == 0) {
    app.emit("progress", json(ProgressPayload{100, 0}));
    summary = formatText("全部完成，共 %d 个文件", successes);
    app.log("ok", summary);
  } else {
    if (failures == 0) app.emit("progress", json(ProgressPayload{100, 0}));
    summary = formatText("完成 %d/%d，%d 个失败", successes, attempted, failures);
    if (skipped > 0) summary += formatText("，%d 个跳过", skipped);
    app.log("warn", summary);
  }
  if (options.Notify) sendNotification(app, summary);
  if (options.AutoOpenOutput && successes > 0 && app.ctx != nullptr) app.ctx->openFolder(options.OutputDir);
  return successes > 0;
}

}  // namespace corvane
