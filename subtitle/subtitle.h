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

// Writes cues to target in the first cue's format, over the source file's bytes: only
// the cues that changed change, the source's encoding, BOM and line ends stay. Without
// a source: UTF-8, LF. The source is read in encoding (empty: detected).
bool SaveSubtitle(App& app, const std::string& sourcePath, const std::string& targetPath,
                  const std::vector<SubtitleEntry>& entries, const std::string& encoding = {});

// --- time shift ---

// The copy keeps the file's encoding and BOM; it never replaces a file (see platform::placeNewFile).
bool ShiftSubtitleFile(App& app, const std::string& path, const std::string& outputDir, double offsetSeconds,
                       const std::string& encoding = {});
// The subtitle with every time stamp moved, written to targetPath in the file's own
// encoding and BOM; all other bytes as they are. False, with the reason, when the
// format has no stamps the tools know or a step fails.
bool writeMovedSubtitle(const FileWriter& files, const std::string& path, const std::string& targetPath,
                        const StampMove& move, const std::string& encoding, std::string* error);
// The same, written as a new file at targetPath or, when that name is taken, at
// "name (2).ext", ...; the path used goes to *written.
bool writeMovedSubtitleAside(const FileWriter& files, const std::string& path, const std::string& targetPath,
                             const StampMove& move, const std::string& encoding, std::string* written,
                             std::string* error);
// Logs the name a tool wrote at level (what + name), with a warning first when it is
// not the planned one because a file stood there.
void logWrittenName(App& app, const std::string& level, const std::string& what, const std::string& planned,
                    const std::string& written);
// The file name a shift writes: "Movie.shifted(+1.5s).srt".
std::string shiftedFileName(std::string_view path, double offsetSeconds);

// --- quality check ---

std::vector<SubtitleIssue> CheckSubtitleQuality(App& app, const std::string& path, const std::string& encoding = {});

// --- conversion ---

// The file converted into the target format's text (SRT keeps italic, bold, underline,
// strike-out and colour of an ASS; an SRT becomes a script with a style for Chinese
// text). False, with the reason, when the file cannot be read or has no cue to show.
bool convertedSubtitleText(const std::string& path, SubtitleKind target, std::string_view encoding, std::string& out,
                           std::string* error);
// Conversions never replace a file: an existing name gets " (2)", " (3)", ...
bool ConvertSubtitle(App& app, const std::string& path, const std::string& outputDir,
                     const std::string& encoding = {});
// Files found in the folder, and the copies written beside them, are those the rights admit.
int64_t BatchConvertSubtitles(App& app, const std::string& folder, const std::string& targetFormat,
                              const std::string& encoding = {}, const CallRights& rights = unconfinedRights());

// The subtitle tools.
void registerSubtitleOperations(OperationTable& table);

}  // namespace corvane
