/*
 * Keeps what differs between SRT, ASS/SSA and WebVTT in one table, kFormats, and does time stamp
 * arithmetic from the syntax each entry describes. The lookups search that table by kind, path,
 * cue format, name or codec and hand out references or pointers into it, which stay valid for the
 * whole run. A stamp goes from text to whole units, milliseconds or, for ASS, hundredths of a
 * second; it is moved as a number and then written back with the entry's separator and digit
 * counts.
 */
#include "subtitle/format.h"

#include <algorithm>
#include <cmath>

#include "base/paths.h"
#include "base/text.h"
#include "subtitle/readwrite.h"
#include "subtitle/scan.h"

namespace corvane {

namespace {

// Whole units; absurd values saturate instead of overflowing.
int64_t clampUnits(double units) {
  // Just under the int64_t maximum of about 9.22e18, since casting a double outside the range is
  // undefined. NaN compares false with both limits and needs its own test.
  constexpr double kLimit = 9.0e18;
  if (std::isnan(units)) return 0;
  if (units >= kLimit) return static_cast<int64_t>(kLimit);
  if (units <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(units);
}

// The offset in units, truncated toward zero.
int64_t offsetUnits(double offsetSeconds, double scale) { return clampUnits(std::trunc(offsetSeconds * scale)); }

// Splits a stamp into hours, minutes, seconds and fraction and sums them by weight, so the weights
// alone decide the unit of the result.
int64_t weighted(std::string_view text, const StampSyntax& syntax, const int64_t weights[4]) {
  // SRT files written with "." before the milliseconds are common.
  char separator = syntax.separator;
  if (separator == ',' && text.find(',') == std::string_view::npos && text.find('.') != std::string_view::npos) {
    separator = '.';
  }
  std::string withHours;
  if (syntax.optionalHours) {
    // Only the part before a blank or "-" is counted, so colons further along the line do not
    // matter. With one colon the hours are missing: "01:02.500" becomes "0:01:02.500", which is
    // 62500 ms.
    const std::string_view head = text.substr(0, text.find_first_of(" \t-"));
    if (std::count(head.begin(), head.end(), ':') == 1) {
      // withHours is declared outside this block because text goes on pointing into it until
      // scanTime has run.
      withHours = "0:" + std::string(text);
      text = withHours;
    }
  }
  int64_t v[4];
  subtext::scanTime(text, separator, v);
  int64_t total = 0;
  for (int i = 0; i < 4; ++i) total = subtext::satAdd(total, subtext::satMul(v[i], weights[i]));
  return total;
}

// A value >= 0 in decimal, zero-padded to at least width digits ("%0*lld").
void appendPadded(std::string& out, int64_t value, int width) {
  // An int64_t has at most 19 digits, so the buffer suffices as long as width is no more than 24.
  // Digits are stored lowest first and copied out backwards.
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

constexpr std::string_view kSRTCueNames[] = {"srt"};
constexpr std::string_view kSRTExtensions[] = {".srt"};
// Codec names are compared exactly, in lower case. "mov_text", the timed text of MP4 files, is
// handled as SRT.
constexpr std::string_view kSRTCodecs[] = {"srt", "subrip", "mov_text"};

constexpr std::string_view kASSCueNames[] = {"ass", "ssa"};
constexpr std::string_view kASSExtensions[] = {".ass", ".ssa"};
constexpr std::string_view kASSCodecs[] = {"ass", "ssa"};

constexpr std::string_view kVTTCueNames[] = {"vtt"};
constexpr std::string_view kVTTExtensions[] = {".vtt"};
constexpr std::string_view kVTTCodecs[] = {"webvtt"};

// SRT has to stay first, because subtitleFormat falls back to the first entry. In each stamp
// unitsPerSecond is 10 to the power of fractionDigits; otherwise append would print fractions of
// the wrong width. visibleText is null for SRT, so it has to be tested before a call.
const SubtitleFormat kFormats[] = {
    {
        .kind = SubtitleKind::SRT,
        .name = "srt",
        .cueNames = kSRTCueNames,
        .extensions = kSRTExtensions,
        .codecs = kSRTCodecs,
        .stamp = {.hourDigits = 2, .separator = ',', .fractionDigits = 3, .unitsPerSecond = 1000,
                  .pattern = "dd:dd:dd,ddd"},
        // "subtitles" reads the file through libavformat and draws it with default styles.
        .burnFilter = "subtitles",
        .styled = false,
        .convertsTo = SubtitleKind::ASS,
        .eventFields = false,
        .readCues = subcue::parseSRTViews,
        .preview = subcue::previewSRT,
        .writesOverSource = false,
        .write = subcue::writeSRT,
        .shiftStamps = subcue::shiftSRTStamps,
        .visibleText = nullptr,
        .convertTarget = true,
    },
    {
        .kind = SubtitleKind::ASS,
        .name = "ass",
        .cueNames = kASSCueNames,
        .extensions = kASSExtensions,
        .codecs = kASSCodecs,
        .stamp = {.hourDigits = 1, .separator = '.', .fractionDigits = 2, .unitsPerSecond = 100,
                  .pattern = "d:dd:dd.dd"},
        .burnFilter = "ass",
        .styled = true,
        .convertsTo = SubtitleKind::SRT,
        .eventFields = true,
        .readCues = subcue::parseASSViews,
        .preview = subcue::previewASS,
        .writesOverSource = true,
        .write = subcue::writeASS,
        .shiftStamps = subcue::shiftASSStamps,
        .visibleText = subcue::assVisibleText,
        .convertTarget = true,
    },
    {
        .kind = SubtitleKind::VTT,
        .name = "vtt",
        .cueNames = kVTTCueNames,
        .extensions = kVTTExtensions,
        .codecs = kVTTCodecs,
        .stamp = {.hourDigits = 2, .separator = '.', .fractionDigits = 3, .unitsPerSecond = 1000,
                  .optionalHours = true, .pattern = "dd:dd:dd.ddd"},
        // Read through libavformat like SRT.
        .burnFilter = "subtitles",
        .styled = false,
        .convertsTo = SubtitleKind::SRT,
        .eventFields = false,
        .readCues = subcue::parseVTTViews,
        .preview = subcue::previewVTT,
        .writesOverSource = false,
        .write = subcue::writeVTT,
        .shiftStamps = subcue::shiftVTTStamps,
        .visibleText = subcue::vttVisibleText,
        .convertTarget = false,
    },
};

constexpr std::string_view kUnknownStreamExtension = ".sub";

bool contains(std::span<const std::string_view> list, std::string_view word) {
  for (auto item : list) {
    if (item == word) return true;
  }
  return false;
}

}  // namespace

// The fraction counts as whole units, so the ASS stamp "0:00:01.50" gives 150.
int64_t StampSyntax::toUnits(std::string_view text) const {
  const int64_t weights[4] = {3600 * unitsPerSecond, 60 * unitsPerSecond, unitsPerSecond, 1};
  return weighted(text, *this, weights);
}

int64_t StampSyntax::toMs(std::string_view text) const {
  // The last weight is exact only when unitsPerSecond divides 1000, as 100 and 1000 do. For ASS it
  // is 10, so "0:00:01.50" gives 1000 + 50 * 10 = 1500.
  const int64_t weights[4] = {3600000, 60000, 1000, 1000 / unitsPerSecond};
  return weighted(text, *this, weights);
}

// Units must not be negative, as appendPadded handles no sign. With the ASS syntax, 360150 units
// give "1:00:01.50"; hours beyond hourDigits are written in full.
void StampSyntax::append(std::string& out, int64_t units) const {
  const int64_t minute = 60 * unitsPerSecond;
  const int64_t hour = 60 * minute;
  appendPadded(out, units / hour, hourDigits);
  out += ':';
  appendPadded(out, units % hour / minute, 2);
  out += ':';
  appendPadded(out, units % minute / unitsPerSecond, 2);
  out += separator;
  appendPadded(out, units % unitsPerSecond, fractionDigits);
}

int64_t StampSyntax::moved(std::string_view text, const StampMove& move) const {
  const int64_t units = toUnits(text);
  const double scale = static_cast<double>(unitsPerSecond);
  int64_t total = 0;
  // A plain shift cuts the offset to whole units once and adds the same integer to each stamp, so
  // durations do not change. At 100 units a second, 1.239 s adds 123 units here, while the rounded
  // way below works with 123.9.
  if (move.ratio == 1 && !move.rounded) {
    total = subtext::satAdd(units, offsetUnits(move.offsetSeconds, scale));
  } else {
    // Rounded once, from the exact product: stamps moved by a speed change keep their
    // spacing to the unit.
    total = clampUnits(std::round(static_cast<double>(units) * move.ratio + move.offsetSeconds * scale));
  }
  // A stamp moved to before the start becomes 0, which also keeps the value fit for append.
  return total < 0 ? 0 : total;
}

std::string StampSyntax::shift(std::string_view text, const StampMove& move) const {
  std::string out;
  append(out, moved(text, move));
  return out;
}

std::span<const SubtitleFormat> subtitleFormats() { return kFormats; }

const SubtitleFormat& subtitleFormat(SubtitleKind kind) {
  for (const auto& format : kFormats) {
    if (format.kind == kind) return format;
  }
  return kFormats[0];
}

// The extension is lowered before the search, so the table's extensions must be in lower case.
// Null when no entry has it.
const SubtitleFormat* subtitleFormatOfPath(std::string_view path) {
  const std::string ext = toLowerAscii(extensionOf(path));
  for (const auto& format : kFormats) {
    if (contains(format.extensions, ext)) return &format;
  }
  return nullptr;
}

const SubtitleFormat& subtitleReaderFor(std::string_view path) {
  const SubtitleFormat* format = subtitleFormatOfPath(path);
  return format != nullptr ? *format : subtitleFormat(SubtitleKind::SRT);
}

// Cue format names are matched exactly, and an unknown or empty one counts as SRT, so there is
// always a result.
const SubtitleFormat& subtitleFormatOfCue(std::string_view cueFormat) {
  for (const auto& format : kFormats) {
    if (contains(format.cueNames, cueFormat)) return format;
  }
  return subtitleFormat(SubtitleKind::SRT);
}

const SubtitleFormat* subtitleFormatNamed(std::string_view word) {
  for (const auto& format : kFormats) {
    // Only conversion targets are found: "vtt" gives null although the table has it, and so does
    // "ssa", which is a cue name rather than an entry's name.
    if (format.name == word && format.convertTarget) return &format;
  }
  return nullptr;
}

const SubtitleFormat* subtitleFormatForCodec(std::string_view codecName) {
  for (const auto& format : kFormats) {
    if (contains(format.codecs, codecName)) return &format;
  }
  return nullptr;
}

// Never empty-handed: a codec that no entry lists gets ".sub".
std::string_view extractedSubtitleExtension(std::string_view codecName) {
  if (const SubtitleFormat* format = subtitleFormatForCodec(codecName)) return format->extension();
  return kUnknownStreamExtension;
}

}  // namespace corvane
