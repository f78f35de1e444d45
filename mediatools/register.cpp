/*
 * Binds the media tools to their names in the operation table. Each entry lists the argument kinds
 * and a lambda that reads the arguments by position, so the list, the indexes and the tool's
 * parameter order must change together. The guards then mark by index which arguments are paths to
 * read or to write.
 */
#include "app/operations.h"
#include "mediatools/mediatools.h"

namespace corvane {

void registerMediaOperations(OperationTable& table) {
  using K = ArgKind;
  // The call's rights go along besides the guard, which names only the folder argument; the files
  // found inside are checked against the rights during the search. No result becomes JSON null.
  table.add("ScanDirectory", {K::Text}, [](App&, const CallArgs& a) -> json {
    auto result = ScanDirectory(a.text(0), a.rights());
    if (!result) return nullptr;
    return *result;
  });
  table.add("ExtractAudio", {K::Text, K::Text, K::Text}, [](App& app, const CallArgs& a) {
    return json(ExtractAudio(app, a.text(0), a.text(1), a.text(2), a.rights()));
  });
  table.add("ExtractSubtitles", {K::Text, K::Text},
            [](App& app, const CallArgs& a) { return json(ExtractSubtitles(app, a.text(0), a.text(1), a.rights())); });
  table.add("EditMetadata", {K::Text, K::Text, K::Text, K::Text, K::Text}, [](App& app, const CallArgs& a) {
    return json(EditMetadata(app, a.text(0), a.text(1), a.text(2), a.text(3), a.text(4)));
  });
  table.add("TrimVideo", {K::Text, K::Text, K::Text, K::Text, K::Boolean}, [](App& app, const CallArgs& a) {
    return json(TrimVideo(app, a.text(0), a.text(1), a.text(2), a.text(3), a.boolean(4)));
  });
  table.add("GenerateThumbnailGrid", {K::Text, K::Text, K::Integer, K::Integer}, [](App& app, const CallArgs& a) {
    return json(GenerateThumbnailGrid(app, a.text(0), a.text(1), a.integer(2), a.integer(3)));
  });
  table.add("TakeScreenshot", {K::Text, K::Text, K::Text},
            [](App& app, const CallArgs& a) { return json(TakeScreenshot(app, a.text(0), a.text(1), a.text(2))); });
  // Every tool reads its first argument (a video, or a folder of videos) and writes
  // into the folder of its second.
  table.guard("ScanDirectory", {{0, "", ArgRule::ReadPath}});
  for (const char* name :
       {"ExtractAudio", "ExtractSubtitles", "EditMetadata", "TrimVideo", "GenerateThumbnailGrid", "TakeScreenshot"}) {
    // The name must match the one given to add, so a tool added above needs its name in this list
    // too.
    table.guard(name, {{0, "", ArgRule::ReadPath}, {1, "", ArgRule::WritePath}});
  }
}

}  // namespace corvane
