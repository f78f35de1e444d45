#include "app/operations.h"
#include "fonts/fonts.h"

namespace corvane {

void registerFontOperations(OperationTable& table) {
  using K = ArgKind;
  // (path, video, encoding): the video and the encoding may be left out.
  table.add("CheckSubtitleFonts", {K::Text, K::Text, K::Text}, 2, [](App& app, const CallArgs& a) {
    FontCache cache;
    std::string error;
    auto rows = checkSubtitleFonts(a.text(0), a.textOr(1), a.textOr(2), cache, &error, a.rights());
    if (!error.empty()) app.log("error", error);
    return listToJson(rows);
  });
  table.guard("CheckSubtitleFonts", {{0, "", ArgRule::ReadPath}, {1, "", ArgRule::ReadPath}});
}

}  // namespace corvane
