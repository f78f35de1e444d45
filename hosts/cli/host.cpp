/*
 * Runs a single bridge operation for the command line and supplies its surroundings. Events go to
 * standard error and the result to standard output, so a script can read the result by itself.
 * Interrupt handling is set up before the operation starts: the first Ctrl-C calls a given
 * function, and a later one ends the process with status 130. The handler keeps the context
 * pointer for good, so whatever it points to must live as long as the process.
 */
#include "hosts/cli/host.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <thread>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "app/records.h"
#include "platform/desktop.h"

namespace corvane::cli {

void StderrEvents::deliver(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

void StderrEvents::openFolder(const std::string& path) { platform::openInFileManager(path); }
void StderrEvents::notify(const std::string& summary) { platform::showNotification(summary); }

namespace {

// Runs on the interrupt thread, not the one carrying out the operation, and asks for the stop
// through the same table as any other call.
void stopOnInterrupt(void* context) {
  auto* app = static_cast<App*>(context);
  bridgeOperations().call(*app, "StopProcess", json::array());
}

}  // namespace

int callOperation(const std::string& name, const std::vector<std::string_view>& argTexts) {
  // Static because the interrupt handler keeps &app after this function has returned.
  static App app;
  static StderrEvents events;
  static Dispatcher dispatcher(app, bridgeOperations(), events);
  handleInterrupts(stopOnInterrupt, &app);

  TextCallOutcome outcome = dispatcher.call(name, argTexts);
  if (!outcome.ran) {
    std::fprintf(stderr, "call: %s\n", outcome.error.c_str());
    return 2;
  }
  // Two writes rather than one more copy of a result that may be many megabytes.
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

bool readStream(std::FILE* stream, std::string& out, std::string* error) {
  out.clear();
  char buffer[1 << 16];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    out.append(buffer, n);
    // A short read means end of stream or an error, and ferror below tells which. A stream of
    // exactly 65536 bytes takes a second read that returns 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(stream)) {
    if (error != nullptr) *error = "read error";
    return false;
  }
  return true;
}

#ifdef _WIN32
namespace {
void (*interruptFirst)(void*) = nullptr;
void* interruptContext = nullptr;
std::atomic<int> interruptCount{0};

// Runs on a thread of the system's own, as the signal thread does on Linux.
BOOL WINAPI onConsoleControl(DWORD kind) {
  if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT) return FALSE;
  // fetch_add returns the old count, so just the first event sees 0.
  if (interruptCount.fetch_add(1) == 0) {
    interruptFirst(interruptContext);
  } else {
    ExitProcess(130);
  }
  return TRUE;
}
}  // namespace

void handleInterrupts(void (*onFirst)(void*), void* context) {
  // Both must be set before the handler is installed, since it may run at once.
  interruptFirst = onFirst;
  interruptContext = context;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
#else
void handleInterrupts(void (*onFirst)(void*), void* context) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // Blocking comes before the thread is created so that it inherits the mask; sigwait needs the
  // signal blocked, or its default action could end the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onFirst, context] {
    int count = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (++count == 1) {
        onFirst(context);
      } else {
        _exit(130);
      }
    }
  }).detach();
}
#endif

}  // namespace corvane::cli
