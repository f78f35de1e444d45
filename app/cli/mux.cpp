/*
 * Answers any mux command with a message and status 2.
 */
#include <cstdio>

#include "app/cli/host.h"

namespace corvane::cli {

int runMux(int, char**) {
  std::fprintf(stderr, "mux: not available in this build\n");
  return 2;
}

}  // namespace corvane::cli
