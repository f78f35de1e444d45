#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/pathgate.h"
#include "app/records.h"
#include "platform/process.h"

// Single-file media tools: scan, track extraction, metadata, trimming, contact
// sheet and screenshot. The command builders are pure so that the argument lists
// can be checked one by one; only the operations run them.
namespace corvane {

class OperationTable;

// --- shared pieces ---

// Output excerpts in failure messages.
inline constexpr size_t kToolTailBytes = 300;
inline constexpr size_t kStreamTailBytes = 200;

// Puts the reason of a failure into *error (when given) and answers false.
bool failWith(std::string* error, std::string reason);

// False with "不是普通文件: <path>" in *error when path exists and is not a regular
// file: ffmpeg would wait forever on a FIFO and read a device without end. Used for
// the inputs and the outputs of the single-file tools.
bool refuseUnusualInput(const std::string& path, std::string* error);

// For an output name: a FIFO, device or folder standing there is refused as
// refuseUnusualInput does; a file or a link there is written beside, never through.
bool refuseUnusualOutput(const std::string& path, std::string* error);

// The checks of the tools that take one video and write into a folder: a chosen
// video ("请先选择视频文件") that is no FIFO, device or folder, and an output folder that exists or can be made
// ("创建输出目录失败"). False with that message in *error when one fails.
bool prepareSingleFile(const std::string& videoPath, const std::string& outputDir, std::string* error);

// Runs one ffmpeg command of a tool. False when it fails, with the last
// kToolTailBytes of its output in *error.
bool runTool(const platform::Command& cmd, std::string* error);
// Why a run failed, never empty: that the program could not start, else the tail of
// its output, else how it ended.
std::string runFailureReason(const platform::Command& cmd, const platform::RunResult& run);

// Runs the ffmpeg command that command(path) builds on a fresh hidden file beside
// outputPath, then puts that file at outputPath or, when anything stands there, at
// "name (2).ext", "name (3).ext", ...: a tool never replaces a file, its source
// included. The path used goes to *written. On failure nothing is left behind and
// *error holds why (the last tail bytes of the output; emptyReason, when given, for a
// run that ended well but wrote nothing).
bool runToolAside(const std::function<platform::Command(const std::string&)>& command, const std::string& outputPath,
                  std::string* written, std::string* error, std::string_view emptyReason = {},
                  size_t tail = kToolTailBytes);

// How an operation ends on a failure: the message logged as an error, and false.
bool logFailure(App& app, const std::string& message);

// A time code made fit for a file name: ":" and "." become "-"; so do path
// separators, so that the name cannot leave the output folder.
std::string timeTag(std::string_view timeCode);

// --- media scan ---

platform::Command scanProbeCommand(const std::string& videoPath);
// Fills the fields that come from the prober's JSON report (sizes, duration, codec,
// tracks). False, with the reason in *error, when the text is not a JSON object.
bool scanFromProbe(const std::string& probeJson, ScanResult& result, std::string* error = nullptr);
// Videos found in folders are those the rights admit (a link may lead out of the roots).
std::optional<ScanResult> ScanDirectory(const std::string& folder, const CallRights& rights = unconfinedRights());

// --- track extraction ---

struct AudioFormat {
  std::string word;       // the word shown in the log: as passed, or "aac" when unknown
  std::string extension;  // with its dot
  std::vector<std::string> codecArgs;
};
AudioFormat audioFormatFor(const std::string& word);
platform::Command extractAudioCommand(const std::string& videoPath, const AudioFormat& format,
                                      const std::string& outputPath);

platform::Command subtitleProbeCommand(const std::string& videoPath);
// Codec names of the subtitle streams, in stream order. False, with the reason in
// *error, when the text is not a JSON object.
bool subtitleCodecsFromProbe(const std::string& probeJson, std::vector<std::string>& codecs,
                             std::string* error = nullptr);
std::string subtitleExtension(const std::string& codecName);
// "<base>.track<n><ext>"
std::string subtitleOutputName(const std::string& baseName, int64_t n, const std::string& extension);
platform::Command extractSubtitleCommand(const std::string& videoPath, int64_t n, const std::string& outputPath);

bool ExtractAudio(App& app, const std::string& inputDir, const std::string& outputDir, const std::string& format,
                  const CallRights& rights = unconfinedRights());
bool ExtractSubtitles(App& app, const std::string& inputDir, const std::string& outputDir,
                      const CallRights& rights = unconfinedRights());

// --- metadata and trimming ---

std::string metadataOutputName(const std::string& videoPath);
platform::Command editMetadataCommand(const std::string& videoPath, const std::string& title, const std::string& date,
                                      const std::string& comment, const std::string& outputPath);
bool EditMetadata(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& title,
                  const std::string& date, const std::string& comment);

std::string trimOutputName(const std::string& videoPath, const std::string& start, const std::string& end);
platform::Command trimCommand(const std::string& videoPath, const std::string& start, const std::string& end,
                              bool streamCopy, const std::string& outputPath);
bool TrimVideo(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& start,
               const std::string& end, bool streamCopy);

// --- pictures ---

// "<columns × rows>/<whole seconds>"
std::string gridRateText(int64_t columns, int64_t rows, double duration);
std::string gridFilter(const std::string& rateText, int64_t columns, int64_t rows);
std::string gridOutputName(const std::string& videoPath, int64_t columns, int64_t rows);
platform::Command gridCommand(const std::string& videoPath, const std::string& filter, const std::string& outputPath);

// The time code to use: the text, or "00:00:30" when it is empty.
std::string screenshotTime(const std::string& timeCode);
std::string screenshotOutputName(const std::string& videoPath, const std::string& timeCode);
platform::Command screenshotCommand(const std::string& videoPath, const std::string& timeCode,
                                    const std::string& outputPath);

bool GenerateThumbnailGrid(App& app, const std::string& videoPath, const std::string& outputDir, int64_t columns,
                           int64_t rows);
bool TakeScreenshot(App& app, const std::string& videoPath, const std::string& outputDir, const std::string& timeCode);

// The media tools.
void registerMediaOperations(OperationTable& table);

}  // namespace corvane
