// corvane-cli: the bridge operations for scripts and tests.
//   corvane-cli call OPERATION [ARG ...]   each ARG one JSON value, or @FILE / @- to
//                                          read it from a file / standard input
//   corvane-cli list                       names of all operations
//   corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]
//   corvane-cli sync VIDEO SUBTITLE [--write]
//   corvane-cli --version
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/bridge.h"
#include "hosts/cli/host.h"
#include "app/operations.h"
#include "base/files.h"
#include "corvane_version.h"

namespace {

void usage() {
  std::fputs(
      "用法 / usage:\n"
      "  corvane-cli call OPERATION [ARG ...]   运行一个操作；每个 ARG 是一个 JSON 值 / run one operation, each ARG "
      "one JSON value\n"
      "                                         @FILE 从文件读取、@- 从标准输入读取该值 / @FILE reads it from a file, @- "
      "from standard input\n"
      "  corvane-cli list                       列出所有操作 / list every operation\n"
      "  corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]   批量封装 / run a batch (--help for flags)\n"
      "  corvane-cli sync VIDEO SUBTITLE [--write]      字幕自动对齐 / align a subtitle to its video (--help for "
      "flags)\n"
      "  corvane-cli --version                  显示版本 / print the version\n",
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
  // A value too large for one command-line argument comes from a file or standard
  // input; no JSON value begins with '@'.
  std::vector<std::string> texts(static_cast<size_t>(argc - 3));
  std::vector<std::string_view> args;
  bool stdinUsed = false;
  for (int i = 3; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with('@')) {
      args.emplace_back(arg);
      continue;
    }
    std::string& text = texts[static_cast<size_t>(i - 3)];
    std::string error;
    bool ok = false;
    if (arg == "@-") {
      if (stdinUsed) {
        std::fputs("call: standard input can give one argument only\n", stderr);
        return 2;
      }
      stdinUsed = true;
      ok = corvane::cli::readStream(stdin, text, &error);
    } else {
      ok = corvane::readWholeFile(std::string(arg.substr(1)), text, &error);
    }
    if (!ok) {
      std::fprintf(stderr, "call: cannot read %s: %s\n", argv[i], error.c_str());
      return 2;
    }
    args.emplace_back(text);
  }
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
  if (command == "--version") {
    std::printf("corvane-cli %s\n", CORVANE_VERSION);
    return 0;
  }
  if (command == "sync") return corvane::cli::runSync(argc, argv);
  if (command == "--help" || command == "-h" || command == "help") {
    usage();
    return 0;
  }
  std::fprintf(stderr, "unknown command: %s\n", command.c_str());
  usage();
  return 2;
}
