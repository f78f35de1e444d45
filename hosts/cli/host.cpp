#include "hosts/cli/host.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/operations.h"
#include "hosts/bridge.h"
#include "app/records.h"

namespace corvane::cli {

void StderrEvents::emitEvent(const std::string& name, const nlohmann::json& payload) {
  std::string line = toJsonText(nlohmann::json{{"event", name}, {"payload", payload}});
  line += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {

void stopOnInterrupt(void* context) {
  auto* app = static_cast<App*>(context);
  bridgeOperations().call(*app, "StopProcess", json::array());
}

}  // namespace

int callOperation(const std::string& name, const std::vector<std::string_view>& argTexts) {
  const auto& table = bridgeOperations();
  // A list the operation can decode itself skips the json value altogether.
  const auto rawIndex = table.rawListIndex(name);
  std::unique_ptr<RawList> rawList;
  json args = json::array();
  for (size_t i = 0; i < argTexts.size(); ++i) {
    const std::string_view text = argTexts[i];
    if (rawIndex && *rawIndex == i) {
      rawList = table.parseRawList(name, text);
      if (rawList == nullptr) {
        std::fprintf(stderr, "call: argument %zu is not JSON: %.*s\n", i + 1, static_cast<int>(text.size()),
                     text.data());
        return 2;
      }
      args.push_back(nullptr);
      continue;
    }
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
      std::fprintf(stderr, "call: argument %zu is not JSON: %.*s\n", i + 1, static_cast<int>(text.size()), text.data());
      return 2;
    }
    args.push_back(std::move(value));
  }

  static App app;
  static StderrEvents events;
  app.startup(&events);
  handleInterrupts(stopOnInterrupt, &app);

  auto outcome =
      rawList ? table.callTextRaw(app, name, std::move(args), std::move(rawList)) : table.callText(app, name, args);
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

void handleInterrupts(void (*onFirst)(void*), void* context) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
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

}  // namespace corvane::cli
