#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/pathgate.h"
#include "app/records.h"
#include "batch/pairing.h"

// What a batch will do, decided once without touching any file: the preview shows
// it, the run carries it out.
namespace corvane {

enum class SourceAction { Trash, Delete, Keep };

// (device, inode) of a file.
using FileId = std::pair<unsigned long long, unsigned long long>;
std::optional<FileId> fileId(const std::string& path);

// The batch's options in the form the run uses them.
struct BatchSettings {
  ProcessOptions options;  // folders made absolute
  SourceAction sourceAction = SourceAction::Trash;
  std::vector<std::string> extraArgs;  // the user's further arguments, split
  std::string format;                  // the output format, "mp4" when none was given
  bool multiSub = false;               // several subtitles per video (soft mux only)
  int jobs = 1;                        // pairs that run at once
  bool autoSync = false;               // each pair's subtitles aligned to its video
  CallRights rights;                   // what the call may read and write
};

// Reads the options; the reason, in Chinese, when one of them cannot be followed.
std::optional<BatchSettings> readSettings(ProcessOptions options, std::string* error);

// Pairs at once for "jobs": the number asked (at most 4), or for 0 what the work is
// bound by: a stream copy by the disk and process start-up (2), a software encode by
// every core (1), a hardware encoder by its sessions (2).
int resolveJobs(const ProcessOptions& options);

struct PlannedPair {
  int position = 0;  // from 1, in plan order
  std::string video;
  std::vector<std::string> subtitles;
  // Per subtitle: the original a "NAME.synced.EXT" stands in for, or "". It goes with
  // the pair's sources.
  std::vector<std::string> replaced;
  std::string output;  // the final path; empty when skipped or no output folder is set
  // Why the pair does not run ("跳过（文件名含硬压关键词）", ...); empty when it runs.
  std::string skip;
  bool skipIsFailure = false;  // the skip counts as a failure, not as skipped
};

struct BatchPlan {
  BatchSettings settings;
  std::vector<std::string> videos;
  std::vector<std::string> subtitles;  // as listed
  std::map<std::string, std::string> syncedOriginals;  // synced copy -> the original it stands in for
  std::vector<PlannedPair> pairs;
  std::vector<std::string> unmatched;        // listed videos without a pair
  std::vector<std::string> unusedSubtitles;  // subtitles no pair took
  bool singleFilm = false;                   // one video and one subtitle, paired whatever their names
  std::set<FileId> sources;                  // the listed files, so an output never replaces one
  std::set<std::string> claimedOutputs;      // every output the plan gave out
};

// Lists the input folder, pairs, and names every output.
BatchPlan makePlan(BatchSettings settings);

// Why a pair's subtitles go with its video, as the preview and the log say it.
std::string pairingReason(const BatchPlan& plan);

// The preview's answer: pairs (video, subtitles, output, skip, reason), the videos
// without a subtitle and the subtitles no video took.
json planJson(const BatchPlan& plan);

// The output path of a video: folder, template with "{name}" replaced, ".", format.
// The name is one file name: path separators and ".." in it are replaced.
std::string outputPathFor(const ProcessOptions& options, const std::string& video);

// The first numbered output name for the video that is not claimed and where nothing
// stands. A source at the plain name is answered in *isSource.
std::string chooseOutput(const BatchSettings& settings, const std::string& video, const std::set<std::string>& claimed,
                         const std::set<FileId>& sources, bool* isSource);

}  // namespace corvane
