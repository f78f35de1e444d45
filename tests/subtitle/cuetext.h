#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "subtitle/format.h"
#include "subtitle/readwrite.h"

// The formats' readers and writers on texts, with the cues in the record form the
// bridge carries, so that cases read as the page sees them.
namespace corvane::subtest {

inline std::vector<SubtitleEntry> readEntries(SubtitleKind kind, std::string_view text) {
  const SubtitleFormat& format = subtitleFormat(kind);
  std::vector<subcue::CueView> views;
  format.readCues(text, views);
  std::vector<SubtitleEntry> out;
  out.reserve(views.size());
  for (const auto& view : views) out.push_back(subcue::toEntry(view, format));
  return out;
}

// source: the text the cues came from, for the formats that write over it.
inline std::string writeEntries(SubtitleKind kind, const std::vector<SubtitleEntry>& cues,
                                std::string_view source = {}) {
  return subtitleFormat(kind).write(source, subcue::CueSource(cues));
}

// Milliseconds of a cue's start or end, read by the cue's format field.
inline int64_t cueMs(std::string_view time, std::string_view cueFormat) {
  return subtitleFormatOfCue(cueFormat).stamp.toMs(time);
}

}  // namespace corvane::subtest
