// corvane-cli mux: the batch for people at a terminal.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/cli/host.h"
#include "app/operations.h"
#include "app/listing.h"
#include "app/runner.h"
#include "batch/batch.h"
#include "platform/filesystem.h"

namespace corvane::cli {

namespace {

const char* kMuxHelp =
    "用法 / usage: corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]\n"
    "\n"
    "  --mkv               输出 MKV（默认 MP4） / MKV output (default MP4)\n"
    "  --hardsub           硬压字幕进画面（默认软封） / burn the subtitle into the picture (default soft mux)\n"
    "  --encoder NAME      硬压编码器 cpu|nvenc|amf|qsv（默认 cpu） / hard-sub encoder (default cpu)\n"
    "  --codec NAME        硬压编码格式 h264|h265（默认 h264） / hard-sub codec (default h264)\n"
    "  --crf N             画质 CRF/CQ（默认 18） / quality value (default 18)\n"
    "  --preset NAME       编码速度 faster|fast|medium|slow|slower|veryslow（默认 slow） / speed preset\n"
    "  --scale N           缩放到 N 像素高，0 为原始（默认 0） / scale to N pixels high, 0 keeps the size\n"
    "  --multi-sub         合并同名多字幕轨（软封） / every matching subtitle as a track (soft mux)\n"
    "  --keep-subs         保留原片字幕轨（软封） / keep the video's own subtitle tracks (soft mux)\n"
    "  --fonts             嵌入字幕所用字体的子集（MKV） / attach subsets of the fonts the subtitles use (MKV)\n"
    "  --fonts=MODE        subset 子集、full 完整字体、folder 输入目录全部字体 / subset, full or folder\n"
    "  --offset SECONDS    字幕偏移秒数（软封） / subtitle offset in seconds (soft mux)\n"
    "  --sync MODE         字幕时间 manual|auto（默认 manual；auto 按视频自动对齐每个字幕） / subtitle timing: manual "
    "(default) or auto (each subtitle aligned to its video)\n"
    "  --audio-track N     只保留第 N 条音轨，-1 全部保留（默认 -1） / keep only audio track N, -1 keeps all\n"
    "  --audio-delay MS    音轨延迟毫秒 / audio delay in milliseconds\n"
    "  --normalize         音量标准化 / normalise loudness\n"
    "  --bitrate RATE      重编码音频码率（默认 192k） / bit rate of re-encoded audio (default 192k)\n"
    "  --ten-bit           10-bit 输出 / 10-bit output picture\n"
    "  --hdr               保留 HDR 色彩元数据 / carry HDR colour properties over\n"
    "  --template TEXT     文件名模板，{name} 为清理后的视频名 / output name template, {name} is the cleaned name\n"
    "  --extra TEXT        追加的 ffmpeg 参数 / further ffmpeg arguments\n"
    "  --sources MODE      成功后的源文件 trash|delete|keep（默认 trash，移到回收站） / sources after success\n"
    "  --sub-encoding ENC  字幕编码，如 GB18030、Big5（默认自动检测） / subtitles' encoding (default: detected)\n"
    "  --jobs N            同时处理 N 对（1-4），0 为自动（默认 0） / pairs at once (1-4), 0 chooses (default 0)\n"
    "  --dry-run           只显示配对与输出计划，不处理任何文件 / print the plan, touch no file\n"
    "  --help              显示本帮助 / show this help\n"
    "\n"
    "Ctrl-C 停止批处理 / Ctrl-C stops the batch.\n"
    "退出码 / exit status: 0 全部成功 / all pairs succeeded; 1 有失败 / some failed; 2 用法错误 / bad usage.\n";

// Log lines with their level; on a terminal, one progress line per file that is
// rewritten in place. Folders are not opened and no notification is shown.
class MuxHost : public HostContext {
 public:
  // With terminal false no progress line is written, but progress events still count towards
  // allDone.
  explicit MuxHost(bool terminal) : terminal_(terminal) {}

  void emitEvent(const std::string& name, const nlohmann::json& payload) override {
    // Held for the whole event, so lines from pairs that run at once do not mix and the members
    // below stay consistent.
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "batchProgress") {
      // Kept for the tags of later log lines: pair 2 with a total of 5 is shown as "[2/5] ".
      total_ = payload.value("total", int64_t{0});
    } else if (name == "log") {
      // Moves off a progress line still standing on the terminal, or the log text would be
      // appended to it.
      endProgressLine();
      // Lines of pairs that run at once carry their pair's place.
      std::string tag;
      if (payload.contains("pair") && payload["pair"].is_number_integer()) {
        tag = "[" + std::to_string(payload["pair"].get<int64_t>()) + "/" + std::to_string(total_) + "] ";
      }
      std::string line = payload.value("time", "") + " [" + payload.value("level", "") + "] " + tag +
                         payload.value("msg", "") + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    } else if (name == "progress") {
      int64_t pct = payload.value("pct", int64_t{0});
      double elapsed = payload.value("elapsed", 0.0);
      // Must come before the terminal check below: the exit status depends on it even when the
      // output goes to a file or a pipe.
      if (pct >= 100) allDone_ = true;
      if (!terminal_ || pct <= 0) return;
      // The carriage return goes back to the line's start and the escape sequence clears the rest,
      // so a shorter text leaves nothing of a longer one behind.
      std::string text = "\r\033[K进度 ";
      if (payload.contains("file") && payload["file"].is_string()) text += payload["file"].get<std::string>() + " ";
      text += std::to_string(pct) + "%";
      if (pct < 100 && elapsed > 0) {
        // Assumes the rest goes at the average pace so far: 30 seconds for 25 percent gives 30 /
        // 25 * 75 = 90 seconds left. The check above keeps pct from 1 to 99 here, so the division
        // is never by zero.
        long long r = std::llround(elapsed / static_cast<double>(pct) * static_cast<double>(100 - pct));
        if (r < 0) r = 0;
        text += "  剩余约 " + friendlyDuration(static_cast<double>(r));
      }
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      progressShown_ = true;
      // At 100 the line is closed with a line break, so that later output starts on a line of its
      // own.
      if (pct >= 100) endProgressLine();
    }
  }
  bool allDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return allDone_;
  }

 private:
  // Call with mutex_ held. It takes no lock itself, because emitEvent already holds the mutex and
  // locking it twice from one thread is not allowed. Without a progress line on show it does
  // nothing.
  void endProgressLine() {
    if (!progressShown_) return;
    std::fputs("\n", stdout);
    progressShown_ = false;
  }

  std::mutex mutex_;
  bool terminal_;
  bool progressShown_ = false;
  bool allDone_ = false;
  int64_t total_ = 0;
};

void stopBatch(void* context) { StopProcess(*static_cast<App*>(context)); }

bool parseReal(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Text without a number leaves end at its start, so this one test refuses both "abc" and "1.5s".
  // The finite check refuses "inf" and "nan", which strtod accepts. On refusal out is left as it
  // was.
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Returns the exit status for bad usage, so a caller can report and leave in one return statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "mux: %s\n", message.c_str());
  std::fputs("corvane-cli mux --help 查看参数 / lists the flags\n", stderr);
  return 2;
}

}  // namespace

bool parseWholeNumber(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The parse must reach the end of the text: "12" and "-5" pass, "12x" and "1.5" do not. out is
  // written only on success.
  if (*end != '\0') return false;
  out = v;
  return true;
}

int runMux(int argc, char** argv) {
  ProcessOptions options;
  // These starting values are the defaults the help text states, so change the two together.
  options.CRF = 18;
  options.Preset = "slow";
  options.Encoder = "cpu";
  options.Codec = "h264";
  options.Format = "mp4";
  options.AudioTrackIndex = -1;
  options.AudioBitrate = "192k";

  // The three tables map a flag to the address of its field in options, so the loop writes
  // straight into it. A new flag of one of these kinds needs a row here and a line in the help,
  // but no new branch.
  const std::map<std::string, bool*> switches = {
      {"--hardsub", &options.Hardsub},
      {"--multi-sub", &options.MultiSub},
      {"--keep-subs", &options.KeepOriginalSubs},
      {"--fonts", &options.EmbedFonts},
      {"--normalize", &options.NormalizeAudio},
      {"--ten-bit", &options.TenBit},
      {"--hdr", &options.HDRPassthrough},
  };
  const std::map<std::string, std::string*> texts = {
      {"--encoder", &options.Encoder},      {"--codec", &options.Codec},           {"--preset", &options.Preset},
      {"--bitrate", &options.AudioBitrate}, {"--template", &options.FilenameTmpl}, {"--extra", &options.ExtraArgs},
      {"--sources", &options.SourceAction}, {"--sub-encoding", &options.SubtitleEncoding},
      {"--sync", &options.SubtitleSync},
  };
  const std::map<std::string, int64_t*> integers = {
      {"--crf", &options.CRF},
      {"--scale", &options.ScaleHeight},
      {"--audio-track", &options.AudioTrackIndex},
      {"--audio-delay", &options.AudioDelay},
      {"--jobs", &options.Jobs},
  };

  bool dryRun = false;
  std::vector<std::string> positional;
  // Starts at 2 because argv[1] is the command word itself.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kMuxHelp, stdout);
      return 0;
    }
    // Whatever does not start with "--" counts as a folder, and so does a bare "--". A mistyped
    // "-x" is therefore caught by the count of two after the loop, not as an unknown flag.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
      positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Splits at the first "=" only, so "--extra=-tune=film" gives the value "-tune=film".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // With a value, as in "--dry-run=1", this does not match and the argument ends up as an
    // unknown flag.
    if (name == "--dry-run" && !hasValue) {
      dryRun = true;
      continue;
    }
    // Handles only the form with a mode. A plain "--fonts" goes on to the switch table, which
    // turns embedding on and leaves FontMode alone.
    if (name == "--fonts" && hasValue) {
      if (value != "subset" && value != "full" && value != "folder") {
        return usageError("--fonts takes subset, full or folder: " + value);
      }
      options.EmbedFonts = true;
      options.FontMode = value;
      continue;
    }
    if (name == "--mkv" && !hasValue) {
      options.Format = "mkv";
      continue;
    }
    // The value is tested as well, so "--hdr=1" is reported as unknown instead of being taken for
    // "--hdr".
    if (auto s = switches.find(name); s != switches.end() && !hasValue) {
      *s->second = true;
      continue;
    }
    bool takesValue = texts.count(name) != 0 || integers.count(name) != 0 || name == "--offset";
    if (!takesValue) return usageError("unknown flag: " + arg);
    if (!hasValue) {
      if (i + 1 >= argc) return usageError("missing value for " + name);
      // Takes the next argument whatever it looks like, so "--audio-delay -200" works. Advancing i
      // keeps the value from being read again as a flag or folder.
      value = argv[++i];
    }
    if (auto t = texts.find(name); t != texts.end()) {
      *t->second = value;
    } else if (auto n = integers.find(name); n != integers.end()) {
      // The numeric range is not checked here. A name found in neither table can only be --offset
      // at this point, because takesValue has ruled out the others.
      if (!parseWholeNumber(value, *n->second)) return usageError("not a whole number for " + name + ": " + value);
    } else if (!parseReal(value, options.SubtitleOffset)) {
      return usageError("not a number for --offset: " + value);
    }
  }
  if (positional.size() != 2) return usageError("expected INPUT_DIR and OUTPUT_DIR");
  options.InputDir = positional[0];
  options.OutputDir = positional[1];
  // Checked after the loop, so when a flag is repeated its last value is the one judged. Empty
  // text passes, so "--sources=" is not a usage error.
  if (options.SourceAction != "trash" && options.SourceAction != "delete" && options.SourceAction != "keep" &&
      !options.SourceAction.empty()) {
    return usageError("--sources takes trash, delete or keep: " + options.SourceAction);
  }
  if (options.Jobs < 0 || options.Jobs > 4) return usageError("--jobs takes 0 to 4: " + std::to_string(options.Jobs));
  if (options.SubtitleSync != "manual" && options.SubtitleSync != "auto" && !options.SubtitleSync.empty()) {
    return usageError("--sync takes manual or auto: " + options.SubtitleSync);
  }
  // Comes after the checks, so a dry run reports the same usage errors as a real one, but before
  // the app and interrupt handling are set up.
  if (dryRun) {
    // The replace handler turns bytes that are not valid UTF-8, possible in file names, into a
    // replacement character; the default would throw.
    std::string plan = PreviewBatch(options).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(plan.data(), 1, plan.size(), stdout);
    return 0;
  }

  // Static because the interrupt handler keeps a pointer to app that must stay valid after this
  // function returns.
  static App app;
  static MuxHost host(platform::stdoutIsTerminal());
  app.startup(&host);
  // Must come before the batch starts: threads inherit the signal mask of their creator, so SIGINT
  // has to be blocked by then.
  handleInterrupts(stopBatch, &app);

  ProcessFiles(app, options);
  // The status comes from the events the host saw: 0 if a progress event reached 100, otherwise 1,
  // as when a batch is stopped before that.
  return host.allDone() ? 0 : 1;
}

}  // namespace corvane::cli
