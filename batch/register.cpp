#include "app/operations.h"
#include "app/runner.h"
#include "batch/batch.h"

namespace corvane {

void registerBatchOperations(OperationTable& table) {
  table.add("ProcessFiles", {ArgKind::Record}, [](App& app, const CallArgs& args) {
    const json& record = args.raw(0);
    ProcessOptions options = record.is_null() ? ProcessOptions{} : record.get<ProcessOptions>();
    return json(ProcessFiles(app, std::move(options)));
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
    return PreviewBatch(std::move(options));
  });
}

}  // namespace corvane
