#include "app/operations.h"

namespace corvane {

// Placeholder until the batch lands.
void registerBatchOperations(OperationTable&) {}

}  // namespace corvane
