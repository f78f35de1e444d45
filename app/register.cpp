#include "app/dialogs.h"
#include "app/listing.h"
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
  // (path, patterns): the patterns may be left out (all files); an empty path lists the roots.
  table.add("ListFolder", {K::Text, K::Text}, 1,
            [](App& app, const CallArgs& a) { return ListFolder(app, a.text(0), a.textOr(1), a.rights()); });
  table.addTextForm("ListFolder", [](App& app, const CallArgs& a) {
    return ListFolderText(app, a.text(0), a.textOr(1), a.rights());
  });
  // Where a dialog opens is read, as is what it lists.
  for (const char* name : {"SelectDirectory", "SelectFile", "SelectVideoFile", "SelectSubtitleFile"}) {
    table.guard(name, {{1, "", ArgRule::ReadPath}});
  }
  table.guard("SelectSaveFile", {{2, "", ArgRule::ReadPath}});
  table.guard("OpenDirectory", {{0, "", ArgRule::ReadPath}});
  table.guard("ListFolder", {{0, "", ArgRule::ReadPath}});
}

}  // namespace corvane
