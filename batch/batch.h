#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "app/records.h"
#include "batch/plan.h"
#include "ffcmd/mediaread.h"

// The batch driver behind the start button.
namespace corvane {

class OperationTable;

enum class PairOutcome { Succeeded, Failed, Skipped, Stopped };

// Runs a whole batch. True when at least one pair succeeded.
// The rights judge what the batch finds in the input folder and the names it makes.
bool ProcessFiles(App& app, ProcessOptions options, const CallRights& rights = unconfinedRights());
// The plan of a batch without touching any file (see planJson).
json PreviewBatch(ProcessOptions options, const CallRights& rights = unconfinedRights());

void emitHistory(App& app, const std::string& file, const std::string& mode, const std::string& elapsed, bool ok);
void sendNotification(App& app, const std::string& summary);

// "..." and the last 400 bytes of a longer text; the text itself when short enough.
std::string failureExcerpt(const std::string& text);

// What the encoder must have written, from the source and the options.
struct OutputExpectation {
  int videoStreams = 0;     // at least this many picture streams (cover pictures not counted)
  int audioStreams = 0;     // exactly this many
  int subtitleStreams = 0;  // exactly this many
  bool exactCounts = true;  // false: the user's arguments pick streams; any stream will do
  // Where the source's picture and chosen sound end (seconds); unknown: not judged.
  std::optional<double> pictureEnd;
  std::optional<double> soundEnd;
  double tolerance() const;
  // Where a read of the output's last packets must start to see both ends.
  double tailFrom() const;
};
OutputExpectation expectationFor(const BatchSettings& settings, const MediaFacts& source, size_t addedSubtitles);
// Whether the output read back meets the expectation; when not, the reason in Chinese.
// Subtitle streams may run past the picture: only picture and sound are timed.
bool judgeOutput(const MediaFacts& written, const OutputExpectation& expected, std::string* error);

// ProcessFiles, StopProcess, StopAfterCurrent, PreviewBatch.
void registerBatchOperations(OperationTable& table);

}  // namespace corvane
