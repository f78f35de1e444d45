/*
 * Binds the two subtitle timing calls to the operation table: each entry unpacks its positional
 * arguments, calls the function and returns the result as JSON, and the guards mark which
 * arguments are paths.
 */
#include "app/operations.h"
#include "sync/sync.h"

namespace corvane {

void registerSyncOperations(OperationTable& table) {
  using K = ArgKind;
  table.add("AnalyzeSubtitleSync", {K::Text, K::Text, K::Record}, 1, [](App& app, const CallArgs& a) {
    SyncOptions options;
    // A null record keeps the defaults: detected encoding and the default audio stream.
    if (!a.raw(2).is_null()) options = a.raw(2).get<SyncOptions>();
    return json(AnalyzeSubtitleSync(app, a.text(0), a.text(1), options));
  });
  table.add("SaveSyncedSubtitle", {K::Text, K::Real, K::Real, K::Text}, 1, [](App& app, const CallArgs& a) {
    return json(SaveSyncedSubtitle(app, a.text(0), a.real(1), a.real(2), a.text(3)));
  });
  table.guard("AnalyzeSubtitleSync", {{0, "", ArgRule::ReadPath}, {1, "", ArgRule::ReadPath}});
  // NAME.synced.EXT is written beside the subtitle.
  table.guard("SaveSyncedSubtitle", {{0, "", ArgRule::ReadPath}, {0, "", ArgRule::WriteBeside}});
}

}  // namespace corvane
