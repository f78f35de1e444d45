#include "app/operations.h"
#include "subtitle/cues.h"
#include "subtitle/entrylist.h"
#include "subtitle/subtitle.h"

namespace corvane {

void registerSubtitleOperations(OperationTable& table) {
  using K = ArgKind;
  // Each tool takes the file's encoding as a last argument that may be left out
  // (empty or missing: detected).
  table.add("LoadSubtitle", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return listToJson(LoadSubtitle(app, a.text(0), a.text(1))); });
  table.addTextForm("LoadSubtitle", [](App& app, const CallArgs& a) {
    return subcue::loadSubtitleJsonText(app, a.text(0), a.text(1));
  });
  table.add("ReadSubtitlePreview", {K::Text, K::Text}, 1, [](App&, const CallArgs& a) {
    auto lines = ReadSubtitlePreview(a.text(0), a.text(1));
    return lines.empty() ? json(nullptr) : json(lines);
  });
  table.add("DetectSubtitleEncoding", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(DetectSubtitleEncoding(app, a.text(0), a.text(1))); });
  table.add("SaveSubtitle", {K::Text, K::Text, K::List, K::Text}, 1, [](App& app, const CallArgs& a) {
    auto entries = listFromJson<SubtitleEntry>(a.raw(2));
    return json(SaveSubtitle(app, a.text(0), a.text(1), entries, a.text(3)));
  });
  // The cue list comes as one large JSON text from corvane-cli: decoded directly.
  table.addRawListForm(
      "SaveSubtitle", 2, [](std::string_view text) -> std::unique_ptr<RawList> { return subcue::parseEntryList(text); },
      [](App& app, const CallArgs& a, RawList& list) {
        const auto& entries = static_cast<subcue::EntryList&>(list);
        return std::string(subcue::saveEntryList(app, a.text(0), a.text(1), entries, a.text(3)) ? "true" : "false");
      });
  table.add("ShiftSubtitleFile", {K::Text, K::Text, K::Real, K::Text}, 1, [](App& app, const CallArgs& a) {
    return json(ShiftSubtitleFile(app, a.text(0), a.text(1), a.real(2), a.text(3)));
  });
  table.add("CheckSubtitleQuality", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return listToJson(CheckSubtitleQuality(app, a.text(0), a.text(1))); });
  table.add("ConvertSubtitle", {K::Text, K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(ConvertSubtitle(app, a.text(0), a.text(1), a.text(2))); });
  table.add("BatchConvertSubtitles", {K::Text, K::Text, K::Text}, 1, [](App& app, const CallArgs& a) {
    return json(BatchConvertSubtitles(app, a.text(0), a.text(1), a.text(2), a.rights()));
  });
  // The paths each tool reads and writes, judged by the host's rights before it runs.
  const GuardedArg readFirst{0, "", ArgRule::ReadPath};
  for (const char* name : {"LoadSubtitle", "ReadSubtitlePreview", "DetectSubtitleEncoding", "CheckSubtitleQuality"}) {
    table.guard(name, {readFirst});
  }
  // (source, target, cues, encoding); (path, output folder, ...).
  table.guard("SaveSubtitle", {readFirst, {1, "", ArgRule::WritePath}});
  table.guard("ShiftSubtitleFile", {readFirst, {1, "", ArgRule::WritePath}});
  table.guard("ConvertSubtitle", {readFirst, {1, "", ArgRule::WritePath}});
  // The copies are written beside the files of the folder.
  table.guard("BatchConvertSubtitles", {readFirst, {0, "", ArgRule::WritePath}});
}

}  // namespace corvane
