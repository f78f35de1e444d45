#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/process.h"

// Runs the batch's encoder process with progress, and stops it on request.
namespace corvane {

struct RunOutput {
  std::string text;   // the error stream's lines, each with "\n"; empty on success
  std::string error;  // empty on success
  bool started = false;

  bool ok() const { return error.empty(); }
};

// Runs the prepared process to its end, registered in app.cmds, sending "progress"
// for every new whole percentage (at most 99). duration <= 0: no progress at all.
// A stop requested before the process starts keeps it from starting.
RunOutput runWithProgress(App& app, const platform::Command& command, double duration);

// Runs a short helper of the batch (a probe) registered in app.cmds like the
// encoder, so a stop kills it; its standard output is collected into *output.
// A stop requested before it starts keeps it from starting.
RunOutput runRegistered(App& app, const platform::Command& command, std::string* output);

// Runs a helper (not registered in app.cmds) to its end, handing its standard output to
// sink as it arrives, so that a long output needs no memory of its own. stop, when
// given, is asked between reads; when it answers true the helper is killed and the
// run fails with "已停止".
RunOutput runStreamed(const platform::Command& command, const std::function<void(const char*, size_t)>& sink,
                      const std::function<bool()>& stop = {});

// Sets the stop request and kills the registered processes. Always logs "已停止".
void StopProcess(App& app);

// Splits a byte stream into lines ending at "\n", "\r" or "\r\n"; a line longer than
// kMaxLine bytes is handed on in pieces of that size.
class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;
  using Sink = std::function<void(std::string_view)>;

  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}
  void feed(const char* data, size_t size);
  // Hands on an unterminated last line.
  void finish();

 private:
  Sink sink_;
  std::string line_;
  bool afterCR_ = false;
};

// The whole percentage of a line's "time=H:M:S.f" report, capped at 99; -1 when the
// line holds no report or the duration is not positive.
int progressPercent(std::string_view line, double duration);

}  // namespace corvane
