#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/records.h"
#include "batch/pairing.h"
#include "ffcmd/probereport.h"

// The batch driver behind the start button.
namespace corvane {

class OperationTable;

// What the pairs of one batch share: the identities of the listed sources (so an
// output never replaces one), the outputs already claimed, and the subtitles that
// several pairs use.
struct BatchState {
  struct SubtitleUse {
    int remaining = 0;  // pairs that have not finished with it yet
    bool allOk = true;  // every pair that used it so far succeeded
  };
  std::set<std::pair<unsigned long long, unsigned long long>> sources;  // (device, inode)
  std::set<std::string> claimedOutputs;
  std::map<std::string, SubtitleUse> subtitleUses;

  // Notes the sources and how many pairs use each subtitle.
  void prepare(const std::vector<std::string>& videos, const std::vector<std::string>& subtitles,
               const std::vector<filePair>& pairs);
};

enum class PairOutcome { Succeeded, Failed, Skipped, Stopped };

// Runs a whole batch. True when at least one pair succeeded.
bool ProcessFiles(App& app, ProcessOptions options);
// One pair: probe, name, build, run into a temporary file, verify, put it in place,
// then move the sources away as the options ask.
PairOutcome processPair(App& app, const std::string& video, const std::vector<std::string>& subtitles,
                        ProcessOptions options, BatchState& state);
void emitHistory(App& app, const std::string& file, const std::string& mode, const std::string& elapsed, bool ok);
void sendNotification(App& app, const std::string& summary);

// The output path of a video: folder, template with "{name}" replaced, ".", format.
// The name is one file name: path separators and ".." in it are replaced.
std::string outputPathFor(const ProcessOptions& options, const std::string& video);
// "..." and the last 400 bytes of a longer text; the text itself when short enough.
std::string failureExcerpt(const std::string& text);

// What the encoder must have written, checked on the prober's report of the output.
struct OutputExpectation {
  int videoStreams = 0;     // at least this many picture streams (cover pictures not counted)
  int audioStreams = 0;     // exactly this many
  int subtitleStreams = 0;  // exactly this many
  double duration = 0;      // the source's duration; 0 when unknown (not checked)
};
// Empty when the report meets the expectation; else the reason, in Chinese.
std::string checkOutput(const ProbeReport& report, const OutputExpectation& expected);

// The plan of a batch without touching any file: pairs with their final output
// paths, the videos without a subtitle and the subtitles no video took.
json previewBatch(ProcessOptions options);

// ProcessFiles, StopProcess, StopAfterCurrent, PreviewBatch.
void registerBatchOperations(OperationTable& table);

}  // namespace corvane
