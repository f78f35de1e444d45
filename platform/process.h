#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Running outside programs: always a program looked up on the search path plus an
// argument vector, never a shell. Children get no descriptors of ours beyond 0-2.
namespace corvane::platform {

struct Command {
  std::string program;            // bare name, looked up on the search path
  std::vector<std::string> args;  // arguments after the program name
  std::string workingDir;         // empty: the current folder

  bool operator==(const Command&) const = default;
};

// How a run ended. "Could not start" and "ended with status N" are told apart.
struct RunResult {
  bool started = false;
  std::string startError;  // why it could not start
  bool exited = false;     // ended by itself (exitStatus is valid)
  int exitStatus = -1;
  bool signaled = false;  // ended by a signal (killed)
  int signal = 0;
  std::string output;  // captured output, when asked for

  bool succeeded() const { return started && exited && exitStatus == 0; }
  // Short description of a failure: the start error, "exit status N" or "signal: killed".
  std::string errorText() const;
};

enum class Capture {
  Discard,   // standard output and standard error to the null device
  Stdout,    // standard output collected, standard error discarded
  Combined,  // standard output and standard error collected together
};

// Starts the program and waits for it. Standard input is the null device.
RunResult run(const Command& command, Capture capture);

// Starts the program without waiting for it; its outcome is ignored.
bool startDetached(const Command& command, std::string* error = nullptr);

// Which stream of a Process the caller reads; the other one goes to the null device.
enum class ReadStream { Stderr, Stdout };

// A process whose standard error (or, when asked, standard output) the caller reads
// while it runs. Standard input is the null device. kill() may be called from any
// thread at any moment.
class Process {
 public:
  explicit Process(Command command, ReadStream stream = ReadStream::Stderr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  const Command& command() const { return command_; }

  // Starts the program with a pipe on its standard error. False (with the error)
  // when it cannot start, or when kill() was called before.
  bool start(std::string* error);
  // Reads up to size bytes of the chosen stream; 0 at its end, -1 on a read error.
  std::ptrdiff_t readStderr(char* buffer, size_t size);
  // Waits for the end and releases the pipe. Call once, after start() succeeded.
  RunResult wait();
  // Forced termination. Before start: the process will not start. After its end: nothing.
  void kill();
  bool started() const;

 private:
  Command command_;
  ReadStream stream_;
  mutable std::mutex mutex_;
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLEs: the child, the read end, the job that holds the child
  void* pipeHandle_ = nullptr;
  void* job_ = nullptr;
#else
  int pid_ = -1;
  int pipe_ = -1;         // the read end of the chosen stream
#endif
  bool killed_ = false;
  bool finished_ = false;  // ended; kill() no longer signals it
  bool reaped_ = false;
};

}  // namespace corvane::platform
