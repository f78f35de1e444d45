#include <vector>

#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/win32.h"

namespace corvane::platform {

namespace {

// The exit code a forced stop gives the child; reported as the Linux kill is.
constexpr UINT kKilledExitCode = 137;

enum class Sink { Null, Pipe };

struct Spawned {
  Handle process;
  Handle pipe;  // read end of the pipe the Pipe sinks write to
  Handle job;
};

// Each child gets a job of its own that ends everything in it when its last handle
// closes: a stop ends the child and whatever it started, and Corvane's own end, even
// a crash, ends every child it left.
Handle makeJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return {};
  return job;
}

Handle openNull(bool write) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inheritable, OPEN_EXISTING, 0, nullptr));
}

// Starts the program suspended, puts it in its job, then lets it run, so nothing it
// starts can escape the job. Standard input is the null device; only the three
// standard handles are inherited.
bool spawnChild(const Command& command, Sink out, Sink err, bool inJob, Spawned& child, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (command.program.empty()) return fail("no program given");
  const bool piped = out == Sink::Pipe || err == Sink::Pipe;
  Handle readEnd, writeEnd;
  if (piped) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, 0)) return fail("pipe: " + systemErrorText(GetLastError()));
    readEnd = Handle(r);
    writeEnd = Handle(w);
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  }
  Handle nullIn = openNull(false);
  Handle nullOut = openNull(true);
  if (!nullIn.valid() || !nullOut.valid()) return fail("NUL: " + systemErrorText(GetLastError()));

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = nullIn.get();
  info.StartupInfo.hStdOutput = out == Sink::Pipe ? writeEnd.get() : nullOut.get();
  info.StartupInfo.hStdError = err == Sink::Pipe ? writeEnd.get() : nullOut.get();
  std::vector<HANDLE> inherit{nullIn.get(), nullOut.get()};
  if (piped) inherit.push_back(writeEnd.get());
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                                inherit.size() * sizeof(HANDLE), nullptr, nullptr);
  if (listed) info.lpAttributeList = list;

  std::wstring line = widen(windowsCommandLine(command));
  const std::wstring folder = widen(command.workingDir);
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &pi);
  const DWORD code = GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  if (!ok) return fail("Failed to execute child process \"" + command.program + "\" (" + systemErrorText(code) + ")");
  Handle thread(pi.hThread);
  child.process = Handle(pi.hProcess);
  if (inJob) {
    child.job = makeJob();
    // Where jobs cannot nest (an old system that put us in a job), the kill falls back
    // to the process alone.
    if (child.job.valid() && !AssignProcessToJobObject(child.job.get(), pi.hProcess)) child.job.reset();
  }
  ResumeThread(pi.hThread);
  child.pipe = std::move(readEnd);
  return true;
}

std::ptrdiff_t readSome(HANDLE pipe, char* buffer, size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  if (ReadFile(pipe, buffer, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void fillStatus(HANDLE process, bool killed, RunResult& result) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return;
  if (killed && code == kKilledExitCode) {
    result.signaled = true;
    result.signal = 9;
  } else {
    result.exited = true;
    result.exitStatus = static_cast<int>(code);
  }
}

}  // namespace

std::string RunResult::errorText() const {
  if (!started) return startError.empty() ? "could not start" : startError;
  if (signaled) return signal == 9 ? "signal: killed" : "signal: " + std::to_string(signal);
  if (exited) return "exit status " + std::to_string(exitStatus);
  return {};
}

RunResult run(const Command& command, Capture capture) {
  RunResult result;
  Sink out = capture != Capture::Discard ? Sink::Pipe : Sink::Null;
  Sink err = capture == Capture::Combined ? Sink::Pipe : Sink::Null;
  Spawned child;
  if (!spawnChild(command, out, err, true, child, &result.startError)) return result;
  result.started = true;
  // Drained to its end before the wait, so large output never blocks the child.
  if (child.pipe.valid()) {
    char buffer[65536];
    std::ptrdiff_t n;
    while ((n = readSome(child.pipe.get(), buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  }
  WaitForSingleObject(child.process.get(), INFINITE);
  fillStatus(child.process.get(), false, result);
  return result;
}

bool startDetached(const Command& command, std::string* error) {
  // Outside any job of ours: a browser or Explorer outlives Corvane.
  Spawned child;
  return spawnChild(command, Sink::Null, Sink::Null, false, child, error);
}

Process::Process(Command command, ReadStream stream) : command_(std::move(command)), stream_(stream) {}

Process::~Process() {
  if (pipeHandle_ != nullptr) CloseHandle(pipeHandle_);
  if (process_ != nullptr) {
    if (!finished_) {
      if (job_ != nullptr) {
        TerminateJobObject(job_, kKilledExitCode);
      } else {
        TerminateProcess(process_, kKilledExitCode);
      }
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
  if (job_ != nullptr) CloseHandle(job_);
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
  Spawned child;
  if (!spawnChild(command_, out ? Sink::Pipe : Sink::Null, out ? Sink::Null : Sink::Pipe, true, child, error)) {
    return false;
  }
  process_ = child.process.release();
  pipeHandle_ = child.pipe.release();
  job_ = child.job.release();
  return true;
}

std::ptrdiff_t Process::readStderr(char* buffer, size_t size) {
  HANDLE pipe;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pipe = pipeHandle_;
  }
  if (pipe == nullptr) return 0;
  return readSome(pipe, buffer, size);
}

RunResult Process::wait() {
  RunResult result;
  HANDLE process;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process = process_;
  }
  if (process == nullptr) {
    result.startError = "not started";
    return result;
  }
  result.started = true;
  // The handle stays open until the destructor, so a kill() racing with the end
  // never reaches another process.
  WaitForSingleObject(process, INFINITE);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  fillStatus(process, killed_, result);
  reaped_ = true;
  if (pipeHandle_ != nullptr) {
    CloseHandle(pipeHandle_);
    pipeHandle_ = nullptr;
  }
  return result;
}

void Process::kill() {
  std::lock_guard<std::mutex> lock(mutex_);
  killed_ = true;
  if (process_ == nullptr || finished_) return;
  if (job_ != nullptr) {
    TerminateJobObject(job_, kKilledExitCode);
  } else {
    TerminateProcess(process_, kKilledExitCode);
  }
}

bool Process::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return process_ != nullptr;
}

}  // namespace corvane::platform
