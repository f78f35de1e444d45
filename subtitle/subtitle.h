#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/pathgate.h"
#include "app/records.h"
#include "subtitle/format.h"

// The subtitle operations of the bridge: reading SRT, ASS/SSA and WebVTT files into
// cues, writing cues back, shifting time stamps, checking cue quality and converting
// through ffmpeg. Below them lies one cue model (subtitle/cues.h and the format table).
namespace corvane {

class OperationTable;

// --- reading ---

// The encoding arguments below name the file's encoding ("GB18030", "Big5", ...);
// empty means it is detected.

// Reads a subtitle file; the reader follows the extension (.ass/.ssa, .vtt, else SRT).
// An unreadable or undecodable file is logged and gives an empty list, as does a file
// without cues. Stray bytes in UTF-8 are read as U+FFFD, with a warning naming them.
std::vector<SubtitleEntry> LoadSubtitle(App& app, const std::string& path, const std::string& encoding = {});

// At most six lines of cue text for a preview; empty when nothing can be shown.
std::vector<std::string> ReadSubtitlePreview(const std::string& path, const std::string& encoding = {});

// The encoding the file is read in ("UTF-8", "GB18030", ...); empty, with a log line,
// when it cannot be read or decoded.
std::string DetectSubtitleEncoding(App& app, const std::string& path, const std::string& encoding = {});

// --- saving ---

// Writes cues to target in the first cue's format: SRT and WebVTT afresh, ASS by
// rewriting the Dialogue lines of source.
// Always UTF-8; an ASS source is read in encoding.
bool SaveSubtitle(App& app, const std::string& sourcePath, const std::string& targetPath,
                  const std::vector<SubtitleEntry>& entries, const std::string& encoding = {});

// --- time shift ---

// The copy keeps the file's encoding and BOM.
bool ShiftSubtitleFile(App& app, const std::string& path, const std::string& outputDir, double offsetSeconds,
                       const std::string& encoding = {});
// The subtitle with every time stamp moved, written to targetPath in the file's own
// encoding and BOM; all other bytes as they are. False, with the reason, when the
// format has no stamps the tools know or a step fails.
bool writeMovedSubtitle(const FileWriter& files, const std::string& path, const std::string& targetPath,
                        const StampMove& move, const std::string& encoding, std::string* error);
// The file name a shift writes: "Movie.shifted(+1.5s).srt".
std::string shiftedFileName(std::string_view path, double offsetSeconds);

// --- quality check ---

std::vector<SubtitleIssue> CheckSubtitleQuality(App& app, const std::string& path, const std::string& encoding = {});

// --- conversion ---

// ffmpeg reads a UTF-8 copy of a file in another encoding.
bool ConvertSubtitle(App& app, const std::string& path, const std::string& outputDir,
                     const std::string& encoding = {});
// Files found in the folder, and the copies written beside them, are those the rights admit.
int64_t BatchConvertSubtitles(App& app, const std::string& folder, const std::string& targetFormat,
                              const std::string& encoding = {}, const CallRights& rights = unconfinedRights());

// The subtitle tools.
void registerSubtitleOperations(OperationTable& table);

}  // namespace corvane
