/*
 * Takes a subtitle file from its path to cues and hands them on as records or JSON text, or
 * answers with a preview or the encoding alone. loadCues does the shared work of decoding,
 * line-end cleanup and parsing; LoadSubtitle and loadSubtitleJsonText log its failure and return
 * an empty result. The preview and the encoding query start from readDecoded instead and never
 * parse cues.
 */
#include <cstring>

#include "app/listing.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace subcue {

bool loadCues(const std::string& path, LoadedCues& out, std::string* error, std::string_view choice) {
  // readCues appends, so a reused out would otherwise keep its old cues. When the read fails they
  // stay empty and format is not set here.
  out.cues.clear();
  std::string reason;
  if (!readDecoded(path, choice, out.file, &reason)) {
    if (error != nullptr) *error = "读取字幕失败: " + reason;
    return false;
  }
  // Must come before readCues, which expects LF line ends.
  out.file.dropCarriageReturns();
  out.format = &subtitleReaderFor(path);
  out.format->readCues(out.file.text, out.cues);
  return true;
}

void logReplacedBytes(App& app, const LoadedCues& loaded) {
  if (!loaded.file.replacedNote.empty()) app.log("warn", loaded.file.replacedNote);
}

SubtitleEntry toEntry(const CueView& cue, const SubtitleFormat& format) {
  SubtitleEntry e;
  e.Index = cue.index;
  e.Start = cue.start;
  e.End = cue.end;
  e.Text = cue.text;
  e.Format = format.name;
  if (format.eventFields) {
    e.AssParts.reserve(cue.parts.size());
    for (auto part : cue.parts) e.AssParts.emplace_back(part);
  }
  return e;
}

}  // namespace subcue

namespace {

std::vector<SubtitleEntry> toEntries(const std::vector<subcue::CueView>& cues, const SubtitleFormat& format) {
  std::vector<SubtitleEntry> out;
  out.reserve(cues.size());
  for (const auto& cue : cues) out.push_back(subcue::toEntry(cue, format));
  return out;
}

}  // namespace

// An empty list means either a failed read or a file without cues; only the logged error tells
// them apart.
std::vector<SubtitleEntry> LoadSubtitle(App& app, const std::string& path, const std::string& encoding) {
  subcue::LoadedCues loaded;
  std::string error;
  if (!subcue::loadCues(path, loaded, &error, encoding)) {
    app.log("error", error);
    return {};
  }
  subcue::logReplacedBytes(app, loaded);
  return toEntries(loaded.cues, *loaded.format);
}

std::string subcue::loadSubtitleJsonText(App& app, const std::string& path, const std::string& encoding) {
  subcue::LoadedCues loaded;
  std::string error;
  if (!subcue::loadCues(path, loaded, &error, encoding)) {
    app.log("error", error);
    return "null";
  }
  subcue::logReplacedBytes(app, loaded);
  return subcue::cuesToJsonText(loaded);
}

std::vector<std::string> ReadSubtitlePreview(const std::string& path, const std::string& encoding) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  subcue::DecodedFile file;
  // No reason is asked for: an unreadable file gives an empty preview and no log line.
  if (!subcue::readDecoded(path, encoding, file, nullptr)) return out;
  subtitleReaderFor(path).preview(file.text, out);
  return out;
}

std::string DetectSubtitleEncoding(App& app, const std::string& path, const std::string& encoding) {
  if (path.empty()) return {};
  subcue::DecodedFile file;
  std::string error;
  if (!subcue::readDecoded(path, encoding, file, &error)) {
    app.log("error", "读取字幕失败: " + error);
    return {};
  }
  return file.encoding;
}

}  // namespace corvane
