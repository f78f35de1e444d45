// corvane-cli call, with each JSON argument read from a file: a 100,000-cue list is
// far beyond what one command-line argument may hold. The files are mapped, as
// arguments are already in memory when corvane-cli starts.
//   subtitle_call OPERATION ARGFILE...
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/cli/host.h"
#include "subtitle/filebytes.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::unique_ptr<corvane::subcue::FileBytes>> files;
  std::vector<std::string_view> args;
  for (int i = 2; i < argc; ++i) {
    files.push_back(std::make_unique<corvane::subcue::FileBytes>());
    if (!files.back()->read(argv[i], nullptr)) return 2;
    args.push_back(files.back()->view());
  }
  return corvane::cli::callOperation(argv[1], args);
}
