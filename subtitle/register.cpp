#include "app/operations.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"

namespace corvane {

void registerSubtitleOperations(OperationTable& table) {
  using K = ArgKind;
  table.add("LoadSubtitle", {K::Text},
            [](App& app, const CallArgs& a) { return listToJson(LoadSubtitle(app, a.text(0))); });
  table.addTextForm("LoadSubtitle",
                    [](App& app, const CallArgs& a) { return subcue::loadSubtitleJsonText(app, a.text(0)); });
  table.add("ReadSubtitlePreview", {K::Text}, [](App&, const CallArgs& a) {
    auto lines = ReadSubtitlePreview(a.text(0));
    return lines.empty() ? json(nullptr) : json(lines);
  });
  table.add("SaveSubtitle", {K::Text, K::Text, K::List}, [](App& app, const CallArgs& a) {
    auto entries = listFromJson<SubtitleEntry>(a.raw(2));
    return json(SaveSubtitle(app, a.text(0), a.text(1), entries));
  });
  // The cue list comes as one large JSON text from corvane-cli: decoded directly.
  table.addRawListForm(
      "SaveSubtitle", 2, [](std::string_view text) -> std::unique_ptr<RawList> { return subcue::parseEntryList(text); },
      [](App& app, const CallArgs& a, RawList& list) {
        const auto& entries = static_cast<subcue::EntryList&>(list);
        return std::string(subcue::saveEntryList(app, a.text(0), a.text(1), entries) ? "true" : "false");
      });
  table.add("ShiftSubtitleFile", {K::Text, K::Text, K::Real},
            [](App& app, const CallArgs& a) { return json(ShiftSubtitleFile(app, a.text(0), a.text(1), a.real(2))); });
  table.add("CheckSubtitleQuality", {K::Text},
            [](App& app, const CallArgs& a) { return listToJson(CheckSubtitleQuality(app, a.text(0))); });
  table.add("ConvertSubtitle", {K::Text, K::Text},
            [](App& app, const CallArgs& a) { return json(ConvertSubtitle(app, a.text(0), a.text(1))); });
  table.add("BatchConvertSubtitles", {K::Text, K::Text},
            [](App& app, const CallArgs& a) { return json(BatchConvertSubtitles(app, a.text(0), a.text(1))); });
}

}  // namespace corvane
