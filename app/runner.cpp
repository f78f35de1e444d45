/*
 * Starts child processes, drains their output until it ends, then waits for them and reports
 * whether they started and how they failed. Two of the runners enroll their process with a
 * RunControl, so a stop from elsewhere can kill it; the third keeps no registration and polls a
 * callback between reads. With progress reporting, output bytes are cut into lines, and each line
 * is searched for a time that becomes a percentage. At the end, stop requests are matched to runs
 * by folder.
 */
#include "app/runner.h"

#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/records.h"

namespace corvane {

// Line and '\r' state persist between calls, so chunks may break anywhere: "a\r" followed by "\nb"
// gives "a" once, and "b" when finish() comes. A '\r' ends its line at once, without waiting to
// see whether '\n' follows, and empty lines are delivered too.
void LineSplitter::feed(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (afterCR_) {
      afterCR_ = false;
      if (c == '\n') continue;  // the second half of "\r\n"
    }
    if (c == '\n' || c == '\r') {
      afterCR_ = c == '\r';
      sink_(line_);
      line_.clear();
      continue;
    }
    line_ += c;
    // Bounds the memory one endless line can take: longer text reaches the sink in pieces of
    // kMaxLine. A line of exactly that length is followed by an empty one when its terminator
    // arrives.
    if (line_.size() == kMaxLine) {
      sink_(line_);
      line_.clear();
    }
  }
}

void LineSplitter::finish() {
  if (!line_.empty()) sink_(line_);
  line_.clear();
  afterCR_ = false;
}

// Answers -1 when the line holds no time or the duration is not positive. "time=00:01:30.50" with
// a duration of 200 gives 90.5 / 200, so 45 after truncation.
int progressPercent(std::string_view line, double duration) {
  static const RE2 timePattern(R"(time=(\d+):(\d+):(\d+\.\d+))");
  if (duration <= 0) return -1;
  std::string hours;
  std::string minutes;
  std::string seconds;
  if (!RE2::PartialMatch(line, timePattern, &hours, &minutes, &seconds)) return -1;
  double position = std::strtod(hours.c_str(), nullptr) * 3600 + std::strtod(minutes.c_str(), nullptr) * 60 +
                    std::strtod(seconds.c_str(), nullptr);
  double pct = position / duration * 100;
  // The text alone never yields 100, even when the position passes the duration.
  if (pct >= 99) return 99;
  return static_cast<int>(pct);
}

void RunControl::stop() {
  // The flag is set before the list is walked: a process enrolled after the walk finds it set in
  // enroll(). One enrolled between the two steps is killed by both, so kill() must bear
  // repetition.
  stopped_.store(true);
  std::lock_guard<std::mutex> lock(lock_);
  // Also a registered process that has not started yet: it then never starts.
  for (const auto& process : processes_) process->kill();
}

void RunControl::enroll(const std::shared_ptr<platform::Process>& process) {
  std::lock_guard<std::mutex> lock(lock_);
  processes_.push_back(process);
  if (stopped_.load()) process->kill();
}

void RunControl::release(const std::shared_ptr<platform::Process>& process) {
  std::lock_guard<std::mutex> lock(lock_);
  std::erase(processes_, process);
}

size_t RunControl::processCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return processes_.size();
}

namespace {

// Keeps the process registered while it lives, so that a stop can kill it. A stop
// that came while the pair was prepared ends it too: a killed process refuses to start.
class Registration {
 public:
  Registration(RunControl& control, std::shared_ptr<platform::Process> process)
      : control_(control), process_(std::move(process)) {
    control_.enroll(process_);
  }
  ~Registration() { control_.release(process_); }
  // A copy's destructor would take the process off the list while the original still needs it
  // there.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  RunOutput start() {
    RunOutput out;
    std::string startError;
    if (!process_->start(&startError)) {
      out.error = startError.empty() ? "could not start" : startError;
      return out;
    }
    out.started = true;
    return out;
  }

 private:
  RunControl& control_;
  std::shared_ptr<platform::Process> process_;
};

// Hands the process's read stream to sink until its end.
template <typename Sink>
void readToEnd(platform::Process& process, Sink&& sink) {
  char buffer[16384];
  for (;;) {
    // Asked only between reads, so a refusal takes effect once the current read has returned. The
    // caller still has to wait for the killed process.
    if (!sink.more()) {
      process.kill();
      return;
    }
    std::ptrdiff_t n = process.readStderr(buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0) {
      // Nothing more can be read; a child left writing into a full pipe would never end.
      process.kill();
      return;
    }
    sink(buffer, static_cast<size_t>(n));
  }
}

// A sink that always wants more.
template <typename F>
struct Reader {
  F take;
  void operator()(const char* data, size_t size) { take(data, size); }
  bool more() const { return true; }
};
template <typename F>
Reader(F) -> Reader<F>;

}  // namespace

// The collected lines are returned only on failure; a success carries neither text nor error. A
// process that started and then failed has started set and error filled.
RunOutput runWithProgress(RunControl& control, const platform::Command& command, double duration,
                          const ProgressSink& progress) {
  auto process = std::make_shared<platform::Process>(command);
  Registration registration(control, process);
  RunOutput out = registration.start();
  if (!out.started) return out;

  const auto startMoment = std::chrono::steady_clock::now();
  int lastPct = -1;
  std::string collected;
  LineSplitter splitter([&](std::string_view line) {
    collected.append(line);
    collected += '\n';
    int pct = progressPercent(line, duration);
    // Percentages 45, 45, 46 cause two calls, not three.
    if (pct < 0 || pct == lastPct) return;
    lastPct = pct;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startMoment).count();
    if (progress) progress(pct, elapsed);
  });

  // The output is drained before wait(); otherwise a child blocked on a full pipe would never
  // exit.
  readToEnd(*process, Reader{[&](const char* data, size_t size) { splitter.feed(data, size); }});
  splitter.finish();

  platform::RunResult result = process->wait();
  if (result.succeeded()) return out;
  out.text = std::move(collected);
  out.error = result.errorText();
  return out;
}

RunOutput runRegistered(RunControl& control, const platform::Command& command, std::string* output) {
  auto process = std::make_shared<platform::Process>(command, platform::ReadStream::Stdout);
  Registration registration(control, process);
  RunOutput out = registration.start();
  if (!out.started) return out;
  std::string collected;
  readToEnd(*process, Reader{[&](const char* data, size_t size) { collected.append(data, size); }});
  platform::RunResult result = process->wait();
  if (!result.succeeded()) out.error = result.errorText();
  // Handed over on failure as well, but left untouched when the process did not start.
  if (output != nullptr) *output = std::move(collected);
  return out;
}

RunOutput runStreamed(const platform::Command& command, const std::function<void(const char*, size_t)>& sink,
                      const std::function<bool()>& stop) {
  platform::Process process(command, platform::ReadStream::Stdout);
  RunOutput out;
  if (stop && stop()) {
    out.error = "已停止";
    return out;
  }
  std::string startError;
  if (!process.start(&startError)) {
    out.error = startError.empty() ? "could not start" : startError;
    return out;
  }
  out.started = true;
  struct {
    const std::function<void(const char*, size_t)>& take;
    const std::function<bool()>& stop;
    bool stopped = false;
    void operator()(const char* data, size_t size) { take(data, size); }
    bool more() {
      // Remembered, so that the code after the loop can tell a stop from an ordinary end of
      // output.
      if (stop && stop()) stopped = true;
      return !stopped;
    }
  } reader{sink, stop};
  // Passed as an lvalue, so the stopped flag is set on this object and can be read below.
  readToEnd(process, reader);
  platform::RunResult result = process.wait();
  // A stop takes precedence over whatever the process itself reports.
  if (reader.stopped) {
    out.error = "已停止";
  } else if (!result.succeeded()) {
    out.error = result.errorText();
  }
  return out;
}

namespace {

// A folder as one spelling: absolute, normal, without a closing separator.
std::string folderKey(const std::string& folder) {
  std::error_code ec;
  // Purely lexical, so links are not resolved: "/media/a/../b/" becomes "/media/b/" and then,
  // below, "/media/b". The root "/" keeps its separator.
  std::string key = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) key = folder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// An empty folder matches every run.
bool names(const RunControl& run, const std::string& folder) {
  return folder.empty() || folderKey(run.folder()) == folderKey(folder);
}

}  // namespace

// Kills the processes of the matching runs. The log line is written even when no run matched.
void StopProcess(App& app, const std::string& folder) {
  for (const auto& run : app.runs()) {
    if (names(*run, folder)) run->stop();
  }
  app.log("warn", "已停止");
}

void StopAfterCurrent(App& app, const std::string& folder) {
  for (const auto& run : app.runs()) {
    if (names(*run, folder)) run->stopAfterCurrent();
  }
}

}  // namespace corvane
