#include "app/app.h"

#include "platform/process.h"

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
  if (host_ != nullptr) host_->emitEvent(event, payload);
}

void App::track(const std::shared_ptr<platform::Process>& process) {
  std::lock_guard<std::mutex> lock(processesLock_);
  processes_.push_back(process);
  if (stopped_.load()) process->kill();
}

void App::untrack(const std::shared_ptr<platform::Process>& process) {
  std::lock_guard<std::mutex> lock(processesLock_);
  std::erase(processes_, process);
}

std::vector<std::shared_ptr<platform::Process>> App::runningProcesses() const {
  std::lock_guard<std::mutex> lock(processesLock_);
  return processes_;
}

void App::requestStop() {
  std::lock_guard<std::mutex> lock(processesLock_);
  stopped_.store(true);
  // Also a tracked process that has not started yet: it then never starts.
  for (const auto& process : processes_) process->kill();
}

void App::clearStop() {
  stopped_.store(false);
  stopAfterCurrent_.store(false);
}

void App::log(std::string_view level, std::string_view msg) {
  emit("log", nlohmann::json{{"time", clockText()}, {"level", level}, {"msg", msg}});
}

}  // namespace corvane
