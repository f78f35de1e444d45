// corvane-cli call, with each JSON argument read from a file: a 100,000-cue list is
// far beyond what one command-line argument may hold.
//   subtitle_call OPERATION ARGFILE...
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/cli/host.h"
#include "app/operations.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  corvane::json args = corvane::json::array();
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    corvane::json value = corvane::json::parse(text.str(), nullptr, false);
    if (value.is_discarded()) return 2;
    args.push_back(std::move(value));
  }
  static corvane::App app;
  static corvane::cli::StderrEvents events;
  app.startup(&events);
  auto outcome = corvane::bridgeOperations().callText(app, argv[1], args);
  if (!outcome.ran) {
    std::fprintf(stderr, "call: %s\n", outcome.error.c_str());
    return 2;
  }
  outcome.text += '\n';
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  return 0;
}
