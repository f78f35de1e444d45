#include "app/operations.h"

namespace corvane {

// Placeholder until the media tools land.
void registerMediaOperations(OperationTable&) {}

}  // namespace corvane
