// corvane-cli sync: one subtitle aligned to its video, for people at a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/cli/host.h"
#include "sync/sync.h"

namespace corvane::cli {

namespace {

// The one text of --help, in Chinese and English. Its exit statuses must match what runSync
// returns: 2 comes from usageError alone, 1 and 0 from the end of runSync.
const char* kSyncHelp =
    "用法 / usage: corvane-cli sync VIDEO SUBTITLE [flags]\n"
    "\n"
    "  --write             把对齐后的字幕写到字幕旁的 NAME.synced.EXT / write NAME.synced.EXT beside the subtitle\n"
    "  --audio-track N     参照第 N 条音轨（流序号，默认为默认音轨） / listen to audio stream N (default: the default one)\n"
    "  --sub-encoding ENC  字幕编码，如 GB18030、Big5（默认自动检测） / the subtitle's encoding (default: detected)\n"
    "  --help              显示本帮助 / show this help\n"
    "\n"
    "结果以 JSON 一行打印到标准输出，日志到标准错误 / the result goes to standard output as one JSON line, the log to "
    "standard error.\n"
    "退出码 / exit status: 0 已对齐 / aligned; 1 未能可靠对齐或写入失败 / refused or not written; 2 用法错误 / bad "
    "usage.\n";

// Log lines on standard error.
class LogHost : public HostContext {
 public:
  // Other events are dropped. A payload without "level" or "msg" still prints, with empty text in
  // that place.
  void emitEvent(const std::string& name, const nlohmann::json& payload) override {
    if (name != "log") return;
    std::string line = "[" + payload.value("level", "") + "] " + payload.value("msg", "") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "sync: %s\n", message.c_str());
  std::fputs("corvane-cli sync --help 查看参数 / lists the flags\n", stderr);
  return 2;
}

}  // namespace

// Reading starts at 2, past the program name and the subcommand. Flags and paths may come in any
// order, since paths are only collected here and counted after the loop.
int runSync(int argc, char** argv) {
  SyncOptions options;
  bool write = false;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSyncHelp, stdout);
      return 0;
    }
    if (arg == "--write") {
      write = true;
    } else if (arg == "--audio-track" || arg == "--sub-encoding") {
      // The next argument is taken whatever it looks like: "--sub-encoding --write" sets the
      // encoding to "--write" and does not turn writing on.
      if (i + 1 >= argc) return usageError("missing value for " + arg);
      const std::string value = argv[++i];
      if (arg == "--sub-encoding") {
        options.Encoding = value;
      } else if (!parseWholeNumber(value, options.AudioTrackIndex)) {
        return usageError("not a whole number for --audio-track: " + value);
      }
    } else if (arg.size() > 2 && arg.starts_with("--")) {
      return usageError("unknown flag: " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usageError("expected VIDEO and SUBTITLE");

  App app;
  LogHost host;
  app.startup(&host);
  const SyncResult result = AnalyzeSubtitleSync(app, positional[0], positional[1], options);
  // Printed before the result is judged, so a refused alignment also leaves its JSON line on
  // standard output.
  const std::string line = toJsonText(json(result)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Returning here keeps --write from saving an offset and ratio that were not applied.
  if (!result.Applied) return 1;
  if (write && !SaveSyncedSubtitle(app, positional[1], result.Offset, result.Ratio, options.Encoding)) return 1;
  return 0;
}

}  // namespace corvane::cli
