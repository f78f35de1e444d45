// corvane-cli: the bridge operations for scripts and tests.
//   corvane-cli call OPERATION [ARG ...]   each ARG one JSON value
//   corvane-cli list                       names of all operations
//   corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/bridge.h"
#include "hosts/cli/host.h"
#include "app/operations.h"

namespace {

void usage() {
  std::fputs(
      "用法 / usage:\n"
      "  corvane-cli call OPERATION [ARG ...]   运行一个操作；每个 ARG 是一个 JSON 值 / run one operation, each ARG "
      "one JSON value\n"
      "  corvane-cli list                       列出所有操作 / list every operation\n"
      "  corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]   批量封装 / run a batch (--help for flags)\n",
      stderr);
}

int runCall(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("call: missing operation name\n", stderr);
    return 2;
  }
  const auto& table = corvane::bridgeOperations();
  std::string name = argv[2];
  if (!table.has(name)) {
    std::fprintf(stderr, "call: unknown operation: %s\n", name.c_str());
    return 2;
  }
  std::vector<std::string_view> args;
  for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);
  return corvane::cli::callOperation(name, args);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  std::string command = argv[1];
  if (command == "call") return runCall(argc, argv);
  if (command == "list") {
    for (const auto& name : corvane::bridgeOperations().names()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (command == "mux") return corvane::cli::runMux(argc, argv);
  if (command == "--help" || command == "-h" || command == "help") {
    usage();
    return 0;
  }
  std::fprintf(stderr, "unknown command: %s\n", command.c_str());
  usage();
  return 2;
}
