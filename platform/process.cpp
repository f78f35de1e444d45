#include "platform/process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace corvane::platform {

namespace {

// Where a child's standard output or error goes.
enum class Sink { Null, Pipe };

struct Spawned {
  pid_t pid = -1;
  int pipe = -1;  // read end of the pipe the Pipe sinks write to; -1 when none
};

std::string errnoText(int code) { return std::strerror(code); }

// Starts the program with posix_spawn: the child shares our memory until it execs, so a
// start costs the same however large this process has grown (a fork would copy its page
// tables and make our next writes fault). Standard input is the null device; nothing
// of ours beyond 0-2 reaches the child.
bool spawnChild(const Command& command, Sink out, Sink err, Spawned& child, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (command.program.empty()) return fail("no program given");
  int fds[2] = {-1, -1};
  const bool piped = out == Sink::Pipe || err == Sink::Pipe;
  if (piped && ::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe: " + errnoText(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (auto [target, sink] : {std::pair{1, out}, std::pair{2, err}}) {
    if (sink == Sink::Pipe) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!command.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.workingDir.c_str());

  // Signals we may have set aside go back to their defaults; the mask is inherited,
  // as across a fork.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (piped) ::close(fds[1]);
  if (rc != 0) {
    if (piped) ::close(fds[0]);
    return fail("Failed to execute child process \"" + command.program + "\" (" + errnoText(rc) + ")");
  }
  child.pid = pid;
  child.pipe = piped ? fds[0] : -1;
  return true;
}

std::ptrdiff_t readSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void fillStatus(int status, RunResult& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  }
}

// argv for GLib: program first, then the arguments, NULL-terminated.
std::vector<const char*> makeArgv(const Command& command) {
  std::vector<const char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(command.program.c_str());
  for (const auto& arg : command.args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return argv;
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
  Sink out = Sink::Null, err = Sink::Null;
  if (capture != Capture::Discard) out = Sink::Pipe;
  if (capture == Capture::Combined) err = Sink::Pipe;
  Spawned child;
  if (!spawnChild(command, out, err, child, &result.startError)) return result;
  result.started = true;
  // Drained to its end before the wait, so large output never blocks the child.
  if (child.pipe >= 0) {
    char buffer[65536];
    std::ptrdiff_t n;
    while ((n = readSome(child.pipe, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    ::close(child.pipe);
  }
  fillStatus(reap(child.pid), result);
  return result;
}

bool startDetached(const Command& command, std::string* error) {
  if (command.program.empty()) {
    if (error != nullptr) *error = "no program given";
    return false;
  }
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_set_stdin_file_path(launcher, "/dev/null");
  if (!command.workingDir.empty()) g_subprocess_launcher_set_cwd(launcher, command.workingDir.c_str());
  auto argv = makeArgv(command);
  GError* err = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &err);
  g_object_unref(launcher);
  if (process == nullptr) {
    if (error != nullptr) *error = err != nullptr ? err->message : "could not start";
    if (err != nullptr) g_error_free(err);
    return false;
  }
  // GLib's worker reaps the child when it ends; dropping our reference is enough.
  g_object_unref(process);
  return true;
}

Process::Process(Command command, ReadStream stream) : command_(std::move(command)), stream_(stream) {}

Process::~Process() {
  if (pipe_ >= 0) ::close(pipe_);
  if (pid_ > 0 && !reaped_) {
    if (!finished_) ::kill(pid_, SIGKILL);
    reap(pid_);
  }
}

bool Process::start(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (killed_) {
    if (error != nullptr) *error = "stopped before start";
    return false;
  }
  if (pid_ > 0) {
    if (error != nullptr) *error = "already started";
    return false;
  }
  const bool out = stream_ == ReadStream::Stdout;
  Spawned child;
  if (!spawnChild(command_, out ? Sink::Pipe : Sink::Null, out ? Sink::Null : Sink::Pipe, child, error)) return false;
  pid_ = child.pid;
  pipe_ = child.pipe;
  return true;
}

std::ptrdiff_t Process::readStderr(char* buffer, size_t size) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = pipe_;
  }
  if (fd < 0) return 0;
  return readSome(fd, buffer, size);
}

RunResult Process::wait() {
  RunResult result;
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pid = pid_;
  }
  if (pid <= 0) {
    result.startError = "not started";
    return result;
  }
  result.started = true;
  // Waited for without reaping first: until it is reaped the pid cannot pass to
  // another process, so a kill() that races with the end never hits a stranger.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  fillStatus(reap(pid), result);
  reaped_ = true;
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  return result;
}

void Process::kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  killed_ = true;
  if (pid_ > 0 && !finished_) ::kill(pid_, SIGKILL);
}

bool Process::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_ > 0;
}

}  // namespace corvane::platform
