/*
 * Writes events to stderr as one JSON line each and handles SIGINT on a waiting thread.
 */
#include "app/cli/host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/records.h"

namespace corvane::cli {

void StderrEvents::emitEvent(const std::string& name, const nlohmann::json& payload) {
  std::string line = toJsonText(nlohmann::json{{"event", name}, {"payload", payload}});
  line += '\n';
  // Write and flush share one lock, so lines of several threads never mix.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void handleInterrupts(void (*onFirst)(void*), void* context) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // Later threads inherit this mask, so call this before starting any; otherwise SIGINT could end
  // the process instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onFirst, context] {
    int count = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (++count == 1) {
        onFirst(context);
      } else {
        // 130 is 128 + SIGINT (2); _exit skips cleanup that might hang.
        _exit(130);
      }
    }
  }).detach();
}

}  // namespace corvane::cli
