#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The subtitle formats the tools know, one entry each: how a file is recognised, how
// its time stamps read and write, its reader and writer, and how ffmpeg handles it.
// Everything that depends on a subtitle's format asks this table.
namespace corvane {

namespace subcue {
struct CueView;
class CueSource;
class StampSink;
}  // namespace subcue

enum class SubtitleKind { SRT, ASS, VTT };

// Where a stamp goes: t × ratio + offset. A plain shift (ratio 1) truncates the offset
// to the stamp's units, as the time-shift tool always did; a move found by aligning
// to a video is rounded to the nearest unit instead.
struct StampMove {
  StampMove(double offset = 0) : offsetSeconds(offset) {}  // NOLINT: a shift is a move
  StampMove(double speed, double offset, bool nearest) : ratio(speed), offsetSeconds(offset), rounded(nearest) {}

  double ratio = 1;
  double offsetSeconds = 0;
  bool rounded = false;
};

// A time stamp: hours, ':', minutes, ':', seconds, a separator, then a fraction of a
// second in fixed digits ("00:01:02,500" in ms, "0:01:02.50" in centiseconds).
struct StampSyntax {
  int hourDigits;  // at least
  char separator;  // before the fraction
  int fractionDigits;
  int64_t unitsPerSecond;
  // The hours may be left out ("01:02.500").
  bool optionalHours = false;
  // The shortest stamp, 'd' standing for a digit.
  std::string_view pattern;

  // The stamp read as "%d:%d:%d<separator>%d": a number that cannot be read, and every
  // one after it, counts as 0. Saturates instead of overflowing.
  int64_t toUnits(std::string_view text) const;
  int64_t toMs(std::string_view text) const;
  // Units >= 0 as a stamp.
  void append(std::string& out, int64_t units) const;
  // The stamp's units moved, clamped at zero.
  int64_t moved(std::string_view text, const StampMove& move) const;
  // The stamp moved and clamped at zero.
  std::string shift(std::string_view text, const StampMove& move) const;
};

struct SubtitleFormat {
  SubtitleKind kind;
  // The cues' format field and the word a conversion target is named by.
  std::string_view name;
  // Cue format fields that are read as this format.
  std::span<const std::string_view> cueNames;
  // File extensions, lower case; the first is the one written.
  std::span<const std::string_view> extensions;
  // ffmpeg's codec names for its streams.
  std::span<const std::string_view> codecs;
  StampSyntax stamp;
  // The ffmpeg filter that draws it into the picture.
  std::string_view burnFilter;
  // Carries styles and effects that a plain-text track cannot keep.
  bool styled;
  // What ConvertSubtitle makes of a file of this format.
  SubtitleKind convertsTo;
  // Its cues carry the other event fields (assParts).
  bool eventFields;

  // Reader: appends the cues of content with LF line ends.
  void (*readCues)(std::string_view content, std::vector<subcue::CueView>& out);
  // At most kPreviewLines lines of cue text from the file's text as it is.
  void (*preview)(std::string_view content, std::vector<std::string>& out);
  // Writer: the file's text for the cues. Where writesOverSource, source is the text of
  // the file the cues came from, which the writer keeps around them.
  bool writesOverSource;
  std::string (*write)(std::string_view source, const subcue::CueSource& cues);
  // Rewrites every time stamp of the file's text into out, all else kept.
  void (*shiftStamps)(std::string_view content, const StampMove& move, subcue::StampSink& out);
  // The text of a cue as shown, lines separated by LF; null where the text is shown as it is.
  std::string (*visibleText)(std::string_view text);
  // A target BatchConvertSubtitles can be asked for.
  bool convertTarget;

  std::string_view extension() const { return extensions.front(); }
};

std::span<const SubtitleFormat> subtitleFormats();
const SubtitleFormat& subtitleFormat(SubtitleKind kind);

// The format a path's extension names, in any case; null when none does.
const SubtitleFormat* subtitleFormatOfPath(std::string_view path);
// The format a file is read and drawn as: the one its extension names, else SRT.
const SubtitleFormat& subtitleReaderFor(std::string_view path);
// The format a cue's format field names, else SRT.
const SubtitleFormat& subtitleFormatOfCue(std::string_view cueFormat);
// The format whose name is exactly word; null when none.
const SubtitleFormat* subtitleFormatNamed(std::string_view word);
// The format of a subtitle stream by ffmpeg's codec name; null when none.
const SubtitleFormat* subtitleFormatForCodec(std::string_view codecName);
// The extension for a subtitle stream copied out of a video: its format's, else ".sub".
std::string_view extractedSubtitleExtension(std::string_view codecName);

}  // namespace corvane
