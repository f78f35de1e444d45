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
  table.add("StopProcess", {}, [](App& app, const CallArgs&) {
    StopProcess(app);
    return json(nullptr);
  });
  table.add("StopAfterCurrent", {}, [](App& app, const CallArgs&) {
    StopAfterCurrent(app);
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
