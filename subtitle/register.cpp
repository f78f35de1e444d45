#include "app/operations.h"

namespace corvane {

// Placeholder until the subtitle tools land.
void registerSubtitleOperations(OperationTable&) {}

}  // namespace corvane
