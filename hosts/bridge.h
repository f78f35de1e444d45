#pragma once

#include "app/operations.h"

namespace corvane {

// The table with every bridge operation of the system registered; every host serves it.
const OperationTable& bridgeOperations();

}  // namespace corvane
