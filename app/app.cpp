#include "app/app.h"

#include <ctime>

#include "platform/desktop.h"

namespace corvane {

std::string HostContext::openFileDialog(const std::string&, const DialogFilter&) { return {}; }
std::string HostContext::openDirectoryDialog(const std::string&) { return {}; }
std::string HostContext::saveFileDialog(const std::string&, const DialogFilter&, const std::string&) { return {}; }
void HostContext::openFolder(const std::string& path) { platform::openInFileManager(path); }
void HostContext::openURL(const std::string& url) { platform::openInBrowser(url); }
void HostContext::notify(const std::string& summary) { platform::showNotification(summary); }

namespace {
std::string formatLocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}
}  // namespace

std::string clockText() { return formatLocalTime("%H:%M:%S"); }
std::string dateTimeText() { return formatLocalTime("%Y-%m-%d %H:%M"); }

void App::emit(const std::string& event, const nlohmann::json& payload) {
  if (ctx != nullptr) ctx->emitEvent(event, payload);
}

void App::log(std::string_view level, std::string_view msg) {
  emit("log", nlohmann::json{{"time", clockText()}, {"level", level}, {"msg", msg}});
}

}  // namespace corvane
