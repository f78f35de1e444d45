/*
 * Turns the options of a batch into a finished list of work: which video goes with which
 * subtitles, under what output name, and why a pair is skipped. readSettings checks and normalises
 * the options first; makePlan then lists the input folder, pairs the files and gives each runnable
 * pair an output name; planJson turns the result into the preview's answer. File identities and
 * the names already given out are collected along the way, and chooseOutput consults both. The
 * disk is listed and queried but not written to.
 */
#include "batch/plan.h"

#include <algorithm>
#include <filesystem>

#include "app/listing.h"
#include "ffcmd/shellargs.h"
#include "ffcmd/softmux.h"
#include "platform/filesystem.h"

namespace corvane {

// Identity is device plus inode, so two paths that reach one file, such as hard links, compare
// equal where their text would not.
std::optional<FileId> fileId(const std::string& path) {
  const platform::FileStatus st = platform::fileStatus(path);
  if (!st.exists()) return std::nullopt;
  return FileId{static_cast<unsigned long long>(st.device), static_cast<unsigned long long>(st.inode)};
}

namespace {

// Anything at all at the path, a dangling link included.
bool anythingAt(const std::string& path) {
  return platform::linkStatus(path).exists();
}

std::optional<SourceAction> sourceActionOf(const std::string& text) {
  if (text.empty() || text == "trash") return SourceAction::Trash;
  if (text == "delete") return SourceAction::Delete;
  if (text == "keep") return SourceAction::Keep;
  return std::nullopt;
}

// An empty folder stays empty because makePlan reads an empty output folder as "give no output
// names". If the path cannot be resolved, it is kept as given.
std::string absoluteDir(const std::string& dir) {
  if (dir.empty()) return dir;
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  return ec ? dir : abs.string();
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty: it would match at every step and the loop
// would not end.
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
  // Separators go first, then "..": "a/../b" becomes "a_.._b" and then "a___b".
  for (char& c : text) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return replaceAll(std::move(text), "..", "_");
}

// With the template "{name}-sub", "Movie [1080p] x264.mkv" gives "Movie-sub". The cleaning applies
// to the video's name only; singleName then covers the whole result, template text included.
std::string outputNameBase(const ProcessOptions& options, const std::string& video) {
  std::string tmpl = options.FilenameTmpl;
  if (tmpl.empty()) tmpl = options.Hardsub ? "{name}.硬压中字" : "{name}.内封中字";
  return singleName(replaceAll(tmpl, "{name}", cleanFilename(stemOf(video))));
}

// Number 1 is the plain name; number 2 turns "Movie.mp4" into "Movie (2).mp4".
std::string numberedOutput(const ProcessOptions& options, const std::string& base, int n) {
  std::string name = n <= 1 ? base : base + " (" + std::to_string(n) + ")";
  return joinPath(options.OutputDir, name + "." + singleName(outputFormat(options)));
}

bool hardwareEncoder(const ProcessOptions& options) {
  return options.Encoder == "nvenc" || options.Encoder == "qsv" || options.Encoder == "amf";
}

}  // namespace

int resolveJobs(const ProcessOptions& options) {
  // The limit is applied in 64 bits before the cast, so a huge request becomes 4 instead of
  // wrapping. Zero and negative values fall through to the defaults.
  if (options.Jobs > 0) return static_cast<int>(std::min<int64_t>(options.Jobs, 4));
  if (!options.Hardsub) return 2;
  return hardwareEncoder(options) ? 2 : 1;
}

// The rights are not filled in here, so a caller that confines the batch must set them before
// makePlan lists anything.
std::optional<BatchSettings> readSettings(ProcessOptions options, std::string* error) {
  auto action = sourceActionOf(options.SourceAction);
  if (!action) {
    if (error != nullptr) *error = "未知的源文件处理方式: " + options.SourceAction;
    return std::nullopt;
  }
  BatchSettings settings;
  options.InputDir = absoluteDir(options.InputDir);
  options.OutputDir = absoluteDir(options.OutputDir);
  settings.sourceAction = *action;
  settings.extraArgs = parseShellArgs(options.ExtraArgs);
  settings.format = outputFormat(options);
  // Burning in takes one subtitle per video, so a request for several is dropped for it.
  settings.multiSub = options.MultiSub && !options.Hardsub;
  settings.jobs = resolveJobs(options);
  if (options.SubtitleSync != "" && options.SubtitleSync != "manual" && options.SubtitleSync != "auto") {
    if (error != nullptr) *error = "未知的字幕对齐方式: " + options.SubtitleSync;
    return std::nullopt;
  }
  // Aligned subtitles carry their timing in the copy; a manual offset would move them twice.
  settings.autoSync = options.SubtitleSync == "auto";
  if (settings.autoSync) options.SubtitleOffset = 0;
  // The move comes last because every setting above is still read from the options.
  settings.options = std::move(options);
  return settings;
}

// Gives the plain name without looking at the disk or at claimed names, so the plan may settle on
// a numbered one instead.
std::string outputPathFor(const ProcessOptions& options, const std::string& video) {
  return numberedOutput(options, outputNameBase(options, video), 1);
}

// With "A.mp4" claimed and an unrelated "A (2).mp4" on disk, the answer is "A (3).mp4". The search
// stops at a source whatever number it has reached. The flag is only ever set to true, so the
// caller must start it as false.
std::string chooseOutput(const BatchSettings& settings, const std::string& video, const std::set<std::string>& claimed,
                         const std::set<FileId>& sources, bool* isSource) {
  const std::string base = outputNameBase(settings.options, video);
  for (int n = 1;; ++n) {
    std::string candidate = numberedOutput(settings.options, base, n);
    if (claimed.count(candidate) != 0) continue;
    if (!anythingAt(candidate)) return candidate;
    if (auto id = fileId(candidate); id && sources.count(*id) != 0) {
      *isSource = true;
      return candidate;
    }
  }
}

BatchPlan makePlan(BatchSettings settings) {
  BatchPlan plan;
  plan.settings = std::move(settings);
  const ProcessOptions& options = plan.settings.options;
  plan.videos = findFiles(options.InputDir, videoExtensions(), plan.settings.rights);
  plan.subtitles = findFiles(options.InputDir, subtitleExtensions(), plan.settings.rights);
  // Identities come from the raw listing, before synced copies displace their originals, so a
  // displaced original is still recognised as a source.
  for (const auto* list : {&plan.videos, &plan.subtitles}) {
    for (const auto& path : *list) {
      if (auto id = fileId(path)) plan.sources.insert(*id);
    }
  }
  const std::vector<std::string> subtitles = preferSyncedSubtitles(plan.subtitles, &plan.syncedOriginals);
  std::vector<filePair> pairs = plan.settings.multiSub ? matchFilePairsMulti(plan.videos, subtitles)
                                                       : matchFilePairs(plan.videos, subtitles);
  // Set only when the names alone would not have matched: "movie.mkv" with "movie.chs.srt" still
  // counts as paired by name. The isSingleFilm test also guards the two [0] accesses after it.
  plan.singleFilm = !plan.settings.multiSub && isSingleFilm(plan.videos, subtitles) && !pairs.empty() &&
                    !subtitleKeyQualifies(nameForMatch(plan.videos[0]), nameForMatch(subtitles[0]));

  std::set<std::string> used;
  NewFileJudge outputJudge(plan.settings.rights);
  // Both matchers emit pairs in video order and leave out videos without a match, so one cursor
  // walking beside the video list is enough. Reordering the pairs would report matched videos as
  // unmatched.
  size_t next = 0;
  for (const auto& video : plan.videos) {
    if (next >= pairs.size() || pairs[next].video != video) {
      plan.unmatched.push_back(video);
      continue;
    }
    filePair& pair = pairs[next++];
    PlannedPair planned;
    planned.position = static_cast<int>(plan.pairs.size()) + 1;
    planned.video = pair.video;
    planned.subtitles = std::move(pair.subtitles);
    // Runs before any skip is decided, so the subtitles of a skipped pair do not show up as
    // unused. One entry is pushed per subtitle, empty or not, to keep both lists aligned by index.
    for (const auto& sub : planned.subtitles) {
      used.insert(sub);
      auto original = plan.syncedOriginals.find(sub);
      planned.replaced.push_back(original == plan.syncedOriginals.end() ? std::string() : original->second);
    }
    // Tested before naming, so a skipped video claims no output name.
    if (detectHardcodedSubtitle(planned.video)) {
      planned.skip = "跳过（文件名含硬压关键词）";
    } else if (!options.OutputDir.empty()) {
      // The encoder's "-y" would replace a source, which the success then removes.
      bool isSource = false;
      std::string output = chooseOutput(plan.settings, planned.video, plan.claimedOutputs, plan.sources, &isSource);
      std::string refusal;
      if (isSource) {
        planned.skip = "输出文件与源文件相同，已跳过: " + baseName(output);
        planned.skipIsFailure = true;
      } else if (!outputJudge.admits(output, &refusal)) {
        // The name the template made is judged like every path the call gives.
        planned.skip = refusal;
        planned.skipIsFailure = true;
      } else {
        // Two pairs of one batch never write the same file, and a file that stood
        // there before is never replaced: the new one gets a number.
        plan.claimedOutputs.insert(output);
        planned.output = std::move(output);
      }
    }
    plan.pairs.push_back(std::move(planned));
  }
  // When a pair took "a.synced.srt", "a.srt" is represented by it and must not be listed as
  // unused.
  std::set<std::string> standIns;
  for (const auto& [copy, original] : plan.syncedOriginals) {
    if (used.count(copy) != 0) standIns.insert(original);
  }
  for (const auto& sub : plan.subtitles) {
    if (used.count(sub) == 0 && standIns.count(sub) == 0) plan.unusedSubtitles.push_back(sub);
  }
  return plan;
}

std::string pairingReason(const BatchPlan& plan) {
  return plan.singleFilm ? "仅有一个视频和一个字幕，不论名称直接配对" : "按名称配对";
}

json planJson(const BatchPlan& plan) {
  json result = {{"pairs", json::array()}, {"unmatchedVideos", plan.unmatched},
                 {"unusedSubtitles", plan.unusedSubtitles}, {"jobs", plan.settings.jobs}};
  const std::string reason = pairingReason(plan);
  for (const auto& pair : plan.pairs) {
    result["pairs"].push_back({{"video", pair.video},
                               {"subtitles", pair.subtitles},
                               {"replacedSubtitles", pair.replaced},
                               {"output", pair.output},
                               {"skip", pair.skip},
                               {"reason", reason}});
  }
  return result;
}

}  // namespace corvane
