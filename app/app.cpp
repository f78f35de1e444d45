/*
 * Passes events and log lines on to the host and keeps the lock-guarded list of running batches.
 * The dialog defaults answer empty text, which callers already read as a cancel.
 */
#include "app/app.h"

namespace corvane {

std::string HostContext::openFileDialog(const std::string&, const DialogFilter&, const std::string&) { return {}; }
std::string HostContext::openDirectoryDialog(const std::string&, const std::string&) { return {}; }
std::string HostContext::saveFileDialog(const std::string&, const DialogFilter&, const std::string&,
                                        const std::string&) {
  return {};
}
void HostContext::openFolder(const std::string&) {}
void HostContext::openURL(const std::string&) {}
void HostContext::notify(const std::string&) {}

void App::emit(const std::string& event, const nlohmann::json& payload) {
  // Before startup there is no host, so the event is dropped.
  if (host_ != nullptr) host_->emitEvent(event, payload);
}

void App::addRun(const std::shared_ptr<RunControl>& run) {
  std::lock_guard<std::mutex> lock(runsLock_);
  runs_.push_back(run);
}

void App::removeRun(const std::shared_ptr<RunControl>& run) {
  std::lock_guard<std::mutex> lock(runsLock_);
  std::erase(runs_, run);
}

// Hands out a copy, so a caller can walk the batches without holding the lock; the shared pointers
// keep a batch alive even if removeRun drops it meanwhile.
std::vector<std::shared_ptr<RunControl>> App::runs() const {
  std::lock_guard<std::mutex> lock(runsLock_);
  return runs_;
}

void App::log(std::string_view level, std::string_view msg) {
  emit("log", nlohmann::json{{"time", clockText()}, {"level", level}, {"msg", msg}});
}

}  // namespace corvane
