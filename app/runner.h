#pragma once

#include <cstddef>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// One batch's stop requests and the processes it runs, so that a stop reaches
// exactly that batch's processes. Every method may be called from any thread.
class RunControl {
 public:
  explicit RunControl(std::string folder = {}) : folder_(std::move(folder)) {}
  // The folder the batch works on, so a stop can name its batch.
  const std::string& folder() const { return folder_; }

  // Sets the stop request and kills every registered process.
  void stop();
  bool stopped() const { return stopped_.load(); }
  // "Finish the running pairs, then stop": starts no further pair.
  void stopAfterCurrent() { finishing_.store(true); }
  bool startsNoMore() const { return stopped_.load() || finishing_.load(); }

  // A process registered after the stop is killed at once, so it never starts.
  void enroll(const std::shared_ptr<platform::Process>& process);
  void release(const std::shared_ptr<platform::Process>& process);
  size_t processCount() const;

 private:
  const std::string folder_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> finishing_{false};
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<platform::Process>> processes_;
};

// Called for every new whole percentage (at most 99) with the seconds since the start.
using ProgressSink = std::function<void(int pct, double elapsed)>;

// Runs the prepared process to its end, registered in control, reporting progress
// from the encoder's time reports. duration <= 0: no progress at all.
RunOutput runWithProgress(RunControl& control, const platform::Command& command, double duration,
                          const ProgressSink& progress);

// Runs a short helper of the batch registered like the encoder, so a stop kills it;
// its standard output is collected into *output.
RunOutput runRegistered(RunControl& control, const platform::Command& command, std::string* output);

// Stops every batch that runs now, or only the one on `folder` when one is named.
// Always logs "已停止".
void StopProcess(App& app, const std::string& folder = {});
// The same batches start no further pair.
void StopAfterCurrent(App& app, const std::string& folder = {});

// Runs a helper (registered in no batch) to its end, handing its standard output to
// sink as it arrives, so that a long output needs no memory of its own. stop, when
// given, is asked between reads; when it answers true the helper is killed and the
// run fails with "已停止".
RunOutput runStreamed(const platform::Command& command, const std::function<void(const char*, size_t)>& sink,
                      const std::function<bool()>& stop = {});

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
