#include "platform/process.h"

#include <gio/gio.h>

#include <cstring>

namespace corvane::platform {

namespace {

// argv for GLib: program first, then the arguments, NULL-terminated.
std::vector<const char*> makeArgv(const Command& command) {
  std::vector<const char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(command.program.c_str());
  for (const auto& arg : command.args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return argv;
}

GSubprocessLauncher* makeLauncher(const Command& command, GSubprocessFlags flags) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  // No stdin flag means "inherit"; the encoder must never read the user's terminal.
  if ((flags & G_SUBPROCESS_FLAGS_STDIN_PIPE) == 0 && (flags & G_SUBPROCESS_FLAGS_STDIN_INHERIT) == 0) {
    g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
  }
  if (!command.workingDir.empty()) g_subprocess_launcher_set_cwd(launcher, command.workingDir.c_str());
  return launcher;
}

GSubprocess* spawn(const Command& command, GSubprocessFlags flags, std::string* error) {
  if (command.program.empty()) {
    if (error != nullptr) *error = "no program given";
    return nullptr;
  }
  GSubprocessLauncher* launcher = makeLauncher(command, flags);
  auto argv = makeArgv(command);
  GError* err = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &err);
  g_object_unref(launcher);
  if (process == nullptr) {
    if (error != nullptr) *error = err != nullptr ? err->message : "could not start";
    if (err != nullptr) g_error_free(err);
  }
  return process;
}

void fillStatus(GSubprocess* process, RunResult& result) {
  if (g_subprocess_get_if_exited(process)) {
    result.exited = true;
    result.exitStatus = g_subprocess_get_exit_status(process);
  } else if (g_subprocess_get_if_signaled(process)) {
    result.signaled = true;
    result.signal = g_subprocess_get_term_sig(process);
  }
}

}  // namespace

std::string RunResult::errorText() const {
  if (!started) return startError.empty() ? "could not start" : startError;
  if (signaled) return signal == 9 ? "signal: killed" : "signal: " + std::string(strsignal(signal));
  if (exited) return "exit status " + std::to_string(exitStatus);
  return {};
}

RunResult run(const Command& command, Capture capture) {
  RunResult result;
  int flags = G_SUBPROCESS_FLAGS_NONE;
  switch (capture) {
    case Capture::Discard: flags = G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
    case Capture::Stdout: flags = G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
    case Capture::Combined: flags = G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE; break;
  }
  GSubprocess* process = spawn(command, static_cast<GSubprocessFlags>(flags), &result.startError);
  if (process == nullptr) return result;
  result.started = true;

  GBytes* out = nullptr;
  GError* err = nullptr;
  // communicate() drains the pipe while waiting, so large output never blocks the child.
  if (capture != Capture::Discard) {
    g_subprocess_communicate(process, nullptr, nullptr, &out, nullptr, &err);
    if (err != nullptr) g_clear_error(&err);
    if (out != nullptr) {
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(out, &size));
      if (data != nullptr) result.output.assign(data, size);
      g_bytes_unref(out);
    }
  }
  g_subprocess_wait(process, nullptr, &err);
  if (err != nullptr) g_clear_error(&err);
  fillStatus(process, result);
  g_object_unref(process);
  return result;
}

bool startDetached(const Command& command, std::string* error) {
  GSubprocess* process = spawn(
      command, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      error);
  if (process == nullptr) return false;
  // GLib's worker reaps the child when it ends; dropping our reference is enough.
  g_object_unref(process);
  return true;
}

Process::Process(Command command, ReadStream stream) : command_(std::move(command)), stream_(stream) {}

Process::~Process() {
  if (stderr_ != nullptr) g_object_unref(stderr_);
  if (process_ != nullptr) {
    if (!finished_) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
    }
    g_object_unref(process_);
  }
}

bool Process::start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (killed_) {
    if (error != nullptr) *error = "stopped before start";
    return false;
  }
  if (process_ != nullptr) {
    if (error != nullptr) *error = "already started";
    return false;
  }
  const bool out = stream_ == ReadStream::Stdout;
  const int flags = out ? (G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
                        : (G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE);
  process_ = spawn(command_, static_cast<GSubprocessFlags>(flags), error);
  if (process_ == nullptr) return false;
  GInputStream* pipe = out ? g_subprocess_get_stdout_pipe(process_) : g_subprocess_get_stderr_pipe(process_);
  stderr_ = G_INPUT_STREAM(g_object_ref(pipe));
  return true;
}

std::ptrdiff_t Process::readStderr(char* buffer, size_t size) {
  GInputStream* stream;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stream = stderr_;
  }
  if (stream == nullptr) return 0;
  GError* err = nullptr;
  gssize n = g_input_stream_read(stream, buffer, size, nullptr, &err);
  if (err != nullptr) {
    g_error_free(err);
    return -1;
  }
  return n;
}

RunResult Process::wait() {
  RunResult result;
  GSubprocess* process;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process = process_;
  }
  if (process == nullptr) {
    result.startError = "not started";
    return result;
  }
  result.started = true;
  GError* err = nullptr;
  g_subprocess_wait(process, nullptr, &err);
  if (err != nullptr) g_clear_error(&err);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  fillStatus(process, result);
  if (stderr_ != nullptr) {
    g_object_unref(stderr_);
    stderr_ = nullptr;
  }
  return result;
}

void Process::kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  killed_ = true;
  // GLib sends the signal from its worker thread, ordered after any reap, so a
  // finished child's reused pid is never hit.
  if (process_ != nullptr && !finished_) g_subprocess_force_exit(process_);
}

bool Process::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return process_ != nullptr;
}

}  // namespace corvane::platform
