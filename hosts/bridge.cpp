/*
 * Builds the operation table on the first call by letting each group register its operations, then
 * hands every caller that same constant table; the static's initialisation runs once even when
 * threads race.
 */
#include "hosts/bridge.h"

#include "app/dialogs.h"
#include "batch/batch.h"
#include "ffcmd/probe.h"
#include "fonts/fonts.h"
#include "mediatools/mediatools.h"
#include "subtitle/subtitle.h"
#include "sync/sync.h"

namespace corvane {

const OperationTable& bridgeOperations() {
  static const OperationTable table = [] {
    OperationTable t;
    registerShellOperations(t);
    registerProbeOperations(t);
    registerBatchOperations(t);
    registerSubtitleOperations(t);
    registerFontOperations(t);
    registerMediaOperations(t);
    registerSyncOperations(t);
    return t;
  }();
  return table;
}

}  // namespace corvane
