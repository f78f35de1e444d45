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
  if (ctx != nullptr) ctx->emitEvent(event, payload);
}

void App::log(std::string_view level, std::string_view msg) {
  emit("log", nlohmann::json{{"time", clockText()}, {"level", level}, {"msg", msg}});
}

}  // namespace corvane
