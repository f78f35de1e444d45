#include "batch/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "app/files.h"
#include "base/format.h"
#include "app/runner.h"
#include "batch/pairing.h"
#include "ffcmd/hardsub.h"
#include "ffcmd/probe.h"
#include "ffcmd/softmux.h"

namespace corvane {

namespace {

using FileId = std::pair<unsigned long long, unsigned long long>;

std::optional<FileId> fileId(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

// What stood at the output path before the encoder ran, to tell whether it touched it.
struct FileSnapshot {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
};

FileSnapshot snapshot(const std::string& path) {
  FileSnapshot s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return s;
}

bool sameSnapshot(const FileSnapshot& a, const FileSnapshot& b) {
  return a.exists == b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

bool nonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void deleteSource(BatchState& state, const std::string& path) {
  auto id = fileId(path);
  if (::unlink(path.c_str()) == 0 && id) state.sources.erase(*id);
}

// A pair is done with its subtitles: each is deleted after the last pair that uses
// it, and only when every one of those pairs succeeded.
void releaseSubtitles(BatchState& state, const std::vector<std::string>& subtitles, bool ok) {
  for (const auto& sub : subtitles) {
    auto& use = state.subtitleUses[sub];
    use.remaining--;
    if (!ok) use.allOk = false;
    if (use.remaining <= 0 && use.allOk) deleteSource(state, sub);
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

std::string outputNameBase(const ProcessOptions& options, const std::string& video) {
  std::string tmpl = options.FilenameTmpl;
  if (tmpl.empty()) tmpl = options.Hardsub ? "{name}.硬压中字" : "{name}.内封中字";
  return replaceAll(tmpl, "{name}", cleanFilename(stemOf(video)));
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
  return joinPath(options.OutputDir, outputNameBase(options, video) + "." + outputFormat(options));
}

std::string failureExcerpt(const std::string& text) {
  if (text.size() <= 400) return text;
  return "..." + lastBytes(text, 400);
}

void emitHistory(App& app, const std::string& file, const std::string& mode, const std::string& elapsed, bool ok) {
  app.emit("history", json(HistoryRecord{dateTimeText(), file, mode, elapsed, ok}));
}

void sendNotification(App& app, const std::string& summary) {
  if (app.ctx != nullptr) app.ctx->notify(summary);
}

bool processPair(App& app, const std::string& video, const std::vector<std::string>& subtitles, ProcessOptions options,
                 BatchState& state) {
  const std::string videoName = baseName(video);
  app.log("info", "视频: " + videoName);
  if (detectHardcodedSubtitle(video)) {
    app.log("warn", "跳过（文件名含硬压关键词）");
    releaseSubtitles(state, subtitles, false);
    return false;
  }
  videoInfo info;
  std::string probeError;
  if (!getVideoInfo(video, info, &probeError)) {
    app.log("error", "无法读取视频信息: " + probeError);
    releaseSubtitles(state, subtitles, false);
    return false;
  }
  if (subtitles.size() == 1) {
    app.log("info", "字幕: " + baseName(subtitles[0]));
  } else {
    std::string names;
    for (const auto& sub : subtitles) names += (names.empty() ? "" : "  |  ") + baseName(sub);
    app.log("info", formatText("字幕 (%zu 轨): %s", subtitles.size(), names.c_str()));
  }

  const std::string fmt = outputFormat(options);
  std::string output = outputPathFor(options, video);
  // Two pairs of one batch never write the same file: the later one is renamed.
  if (state.claimedOutputs.count(output) != 0) {
    const std::string base = outputNameBase(options, video);
    for (int n = 2;; ++n) {
      output = joinPath(options.OutputDir, base + " (" + std::to_string(n) + ")." + fmt);
      if (state.claimedOutputs.count(output) == 0) break;
    }
    app.log("warn", "输出文件名重复，已改为: " + baseName(output));
  }
  // The encoder's "-y" would replace a source, which the success then deletes.
  if (auto id = fileId(output); id && state.sources.count(*id) != 0) {
    app.log("error", "输出文件与源文件相同，已跳过: " + baseName(output));
    releaseSubtitles(state, subtitles, false);
    return false;
  }
  state.claimedOutputs.insert(output);

  platform::Command command;
  std::string mode;
  if (options.Hardsub) {
    auto line = hardsubModeLine(options);
    app.log(line.level, line.msg);
    command = buildHardsubCmd(video, subtitles[0], output, options);
    mode = "硬压/" + upperText(fmt);
  } else {
    for (const auto& line : softMuxModeLines(options, video, subtitles)) app.log(line.level, line.msg);
    command = buildSoftMuxCmd(video, subtitles, output, options);
    mode = "软封/" + upperText(fmt);
  }
  app.log("info", "输出: " + baseName(output));

  const FileSnapshot before = snapshot(output);
  const auto start = std::chrono::steady_clock::now();
  RunOutput run = runWithProgress(app, command, info.Duration);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string elapsed = friendlyDuration(seconds);

  std::string failure;
  if (!run.ok()) {
    failure = run.text.empty() ? run.error : failureExcerpt(run.text);
  } else if (!nonEmptyFile(output)) {
    failure = "输出文件缺失或为空: " + baseName(output);
  }

  if (failure.empty()) {
    app.log("ok", "成功，耗时 " + elapsed);
    deleteSource(state, video);
    releaseSubtitles(state, subtitles, true);
    emitHistory(app, videoName, mode, elapsed, true);
    return true;
  }

  // A killed or failed encoder leaves a cut file that looks finished; remove it,
  // unless the encoder never touched what stood there.
  if (run.started && !sameSnapshot(before, snapshot(output))) ::unlink(output.c_str());
  app.log("error", formatText("失败 (%s)\n%s", elapsed.c_str(), failure.c_str()));
  releaseSubtitles(state, subtitles, false);
  emitHistory(app, videoName, mode, elapsed, false);
  return false;
}

bool ProcessFiles(App& app, ProcessOptions options) {
  app.stopped.store(false);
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
  auto videos = findFiles(options.InputDir, videoExtensions());
  auto subtitles = findFiles(options.InputDir, subtitleExtensions());
  if (videos.empty()) {
    app.log("error", "未找到视频文件");
    return false;
  }
  if (subtitles.empty()) {
    app.log("error", "未找到字幕文件");
    return false;
  }

  std::vector<filePair> pairs;
  if (options.MultiSub && !options.Hardsub) {
    pairs = matchFilePairsMulti(videos, subtitles);
    size_t next = 0;
    for (const auto& video : videos) {
      if (next < pairs.size() && pairs[next].video == video) {
        ++next;
      } else {
        app.log("warn", "未找到匹配字幕，跳过: " + baseName(video));
      }
    }
  } else {
    pairs = matchFilePairs(videos, subtitles);
  }
  if (pairs.empty()) {
    app.log("error", "无法配对视频和字幕");
    return false;
  }

  BatchState state;
  state.prepare(videos, subtitles, pairs);
  const int total = static_cast<int>(pairs.size());
  int successes = 0;
  app.log("info", formatText("共 %d 对文件，开始处理...", total));
  for (int i = 0; i < total; ++i) {
    if (app.stopped.load()) {
      app.log("warn", formatText("已中止（完成 %d/%d）", successes, total));
      break;
    }
    if (total > 1) app.log("info", formatText("── [%d/%d] %s", i + 1, total, baseName(pairs[i].video).c_str()));
    app.emit("progress", json(ProgressPayload{0, 0}));
    if (processPair(app, pairs[i].video, pairs[i].subtitles, options, state)) ++successes;
  }
  if (app.stopped.load()) return successes > 0;

  std::string summary;
  if (successes == total) {
    app.emit("progress", json(ProgressPayload{100, 0}));
    summary = formatText("全部完成，共 %d 个文件", successes);
    app.log("ok", summary);
  } else {
    summary = formatText("完成 %d/%d，%d 个失败", successes, total, total - successes);
    app.log("warn", summary);
  }
  if (options.Notify) sendNotification(app, summary);
  if (options.AutoOpenOutput && successes > 0 && app.ctx != nullptr) app.ctx->openFolder(options.OutputDir);
  return successes > 0;
}

}  // namespace corvane
