#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace corvane::cli {

// Prints every event to standard error as one compact JSON line, flushed per line.
class StderrEvents : public HostContext {
 public:
  void emitEvent(const std::string& name, const nlohmann::json& payload) override;

 private:
  std::mutex mutex_;
};

// Blocks SIGINT in the calling thread (and every thread it starts later) and serves
// it on a thread of its own: the first Ctrl-C runs onFirst, a second ends the program.
void handleInterrupts(void (*onFirst)(void*), void* context);

// corvane-cli call NAME ARG...: each text one JSON value. Prints the result line and
// answers the exit code (0 ran, 2 the call could not be carried out).
int callOperation(const std::string& name, const std::vector<std::string_view>& argTexts);

// corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]
int runMux(int argc, char** argv);

}  // namespace corvane::cli
