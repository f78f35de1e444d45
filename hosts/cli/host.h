#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"

namespace corvane::cli {

// Prints every event to standard error as one compact JSON line, flushed per line;
// folders and notifications go to the desktop.
class StderrEvents : public BridgeTransport {
 public:
  void deliver(const std::vector<std::string>& messages) override;
  void openFolder(const std::string& path) override;
  void notify(const std::string& summary) override;
};

// Blocks SIGINT in the calling thread (and every thread it starts later) and serves
// it on a thread of its own: the first Ctrl-C runs onFirst, a second ends the program.
void handleInterrupts(void (*onFirst)(void*), void* context);

// corvane-cli call NAME ARG...: each text one JSON value. Prints the result line and
// answers the exit code (0 ran, 2 the call could not be carried out).
int callOperation(const std::string& name, const std::vector<std::string_view>& argTexts);

// The whole of a stream; false, with the reason, on a read error.
bool readStream(std::FILE* stream, std::string& out, std::string* error);

// corvane-cli mux INPUT_DIR OUTPUT_DIR [flags]
int runMux(int argc, char** argv);

// corvane-cli sync VIDEO SUBTITLE [--write]
int runSync(int argc, char** argv);

// A whole decimal number, nothing after it.
bool parseWholeNumber(const std::string& text, int64_t& out);

}  // namespace corvane::cli
