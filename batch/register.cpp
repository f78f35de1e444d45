#include "app/operations.h"
#include "app/runner.h"
#include "batch/batch.h"

namespace corvane {

void registerBatchOperations(OperationTable& table) {
  table.add("ProcessFiles", {ArgKind::Record}, [](App& app, const CallArgs& args) {
    const json& record = args.raw(0);
    ProcessOptions options = record.is_null() ? ProcessOptions{} : record.get<ProcessOptions>();
    return json(ProcessFiles(app, std::move(options), args.rights()));
  });
  // Without a folder: every batch that runs; with one: only the batch on that folder.
  table.add("StopProcess", {ArgKind::Text}, 1, [](App& app, const CallArgs& args) {
    StopProcess(app, args.raw(0).is_null() ? std::string() : args.text(0));
    return json(nullptr);
  });
  table.add("StopAfterCurrent", {ArgKind::Text}, 1, [](App& app, const CallArgs& args) {
    StopAfterCurrent(app, args.raw(0).is_null() ? std::string() : args.text(0));
    app.log("warn", "将在当前文件完成后停止");
    return json(true);
  });
  table.add("PreviewBatch", {ArgKind::Record}, [](App&, const CallArgs& args) {
    const json& record = args.raw(0);
    ProcessOptions options = record.is_null() ? ProcessOptions{} : record.get<ProcessOptions>();
    return PreviewBatch(std::move(options), args.rights());
  });
  // The input folder is read, with its fonts folder; the sources leave it unless kept;
  // the outputs are written into the output folder.
  const auto movesSources = [](const json& record) {
    auto action = record.find("sourceAction");
    return action == record.end() || !action->is_string() || action->get<std::string>() != "keep";
  };
  table.guard("ProcessFiles", {{0, "inputDir", ArgRule::ReadPath},
                               {0, "inputDir", ArgRule::ReadPath, "fonts"},
                               {0, "inputDir", ArgRule::WritePath, "", movesSources},
                               {0, "outputDir", ArgRule::WritePath},
                               {0, "extraArgs", ArgRule::ExtraArgs},
                               {0, "filenameTmpl", ArgRule::NameTemplate}});
  table.guard("PreviewBatch", {{0, "inputDir", ArgRule::ReadPath},
                               {0, "inputDir", ArgRule::ReadPath, "fonts"},
                               {0, "outputDir", ArgRule::ReadPath}});
}

}  // namespace corvane
