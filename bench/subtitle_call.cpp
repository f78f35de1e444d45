// corvane-cli call, with each JSON argument read from a file: a 100,000-cue list is
// far beyond what one command-line argument may hold.
//   subtitle_call OPERATION ARGFILE...
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/host.h"
#include "app/files.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> texts(static_cast<size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    if (!corvane::readWholeFile(argv[i], texts[static_cast<size_t>(i - 2)])) return 2;
  }
  std::vector<std::string_view> args(texts.begin(), texts.end());
  return corvane::cli::callOperation(argv[1], args);
}
