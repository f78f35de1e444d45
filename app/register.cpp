#include "app/dialogs.h"
#include "app/operations.h"

namespace corvane {

void registerShellOperations(OperationTable& table) {
  using K = ArgKind;
  // The last argument, where the dialog opens, may be left out.
  table.add("SelectDirectory", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(SelectDirectory(app, a.text(0), a.textOr(1))); });
  table.add("SelectFile", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(SelectFile(app, a.text(0), a.textOr(1))); });
  table.add("SelectVideoFile", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(SelectVideoFile(app, a.text(0), a.textOr(1))); });
  table.add("SelectSubtitleFile", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return json(SelectSubtitleFile(app, a.text(0), a.textOr(1))); });
  table.add("SelectSaveFile", {K::Text, K::Text, K::Text}, 1, [](App& app, const CallArgs& a) {
    return json(SelectSaveFile(app, a.text(0), a.text(1), a.textOr(2)));
  });
  table.add("OpenDirectory", {K::Text}, [](App& app, const CallArgs& a) {
    OpenDirectory(app, a.text(0));
    return json(nullptr);
  });
}

}  // namespace corvane
