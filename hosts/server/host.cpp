/*
 * Connects the shared application to the browsers. ServerContext takes outgoing messages, puts
 * them into the event ring and saves the history file when the history has changed; loadHistory
 * fills the ring from that file at startup. ServerBackend goes the other way: it passes a caller's
 * request to the dispatcher together with the path gate and the caller's rights. Its start must
 * succeed before a call or an upload, because it builds the gate both use.
 */
#include "hosts/server/host.h"

#include <glib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "hosts/httpcore/accounts.h"

namespace corvane::server {

using nlohmann::json;

ServerContext::ServerContext(httpcore::EventRing& ring, std::string historyFile)
    : ring_(ring), historyFile_(std::move(historyFile)) {}

void ServerContext::deliver(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    ring_.emit(message);
    // History is one list for the server, kept across restarts.
    std::string text = ring_.withState([](httpcore::LiveState& s) {
      if (!s.historyChanged()) return std::string();
      json list = json::array();
      for (const json& h : s.history()) list.push_back(h);
      // The replace handler puts a substitute character in place of invalid UTF-8, where the
      // default would throw.
      return list.dump(-1, ' ', false, json::error_handler_t::replace);
    });
    if (!text.empty()) {
      std::string ignored;
      httpcore::writePrivateFile(historyFile_, text + "\n", &ignored);
    }
  }
}

void ServerContext::notify(const std::string& summary) { emitEvent("notify", json{{"summary", summary}}); }

void ServerContext::loadHistory() {
  std::string text;
  if (!readWholeFile(historyFile_, text, nullptr, size_t{8} << 20)) return;
  // With exceptions off, broken JSON gives a discarded value, which is not an array, so a damaged
  // file just leaves the history as it was.
  json list = json::parse(text, nullptr, false);
  if (!list.is_array()) return;
  std::deque<json> history;
  for (const json& h : list)
    if (history.size() < httpcore::LiveState::kHistory) history.push_back(h);
  // withState hands back what the callable returns; the 0 is a dummy.
  ring_.withState([&](httpcore::LiveState& s) {
    s.setHistory(std::move(history));
    return 0;
  });
}

// Both references are kept, so the dispatcher and the config must outlive the backend.
ServerBackend::ServerBackend(Dispatcher& dispatcher, const ServerConfig& config)
    : dispatcher_(dispatcher), config_(config) {}

bool ServerBackend::start(std::string* error) {
  PathRootsConfig roots{config_.roots, config_.readonlyRoots, config_.followExternalLinks};
  // A home server without roots serves its user's own files, as the desktop window would.
  if (roots.roots.empty() && roots.readonlyRoots.empty()) roots.roots.push_back(g_get_home_dir());
  auto gate = PathGate::make(roots, error);
  if (!gate) return false;
  gate_ = std::make_shared<const PathGate>(std::move(*gate));
  return true;
}

std::string ServerBackend::call(const std::string& name, const std::string& argsJson,
                                const httpcore::Caller& caller) {
  std::string message = "{\"kind\":\"call\",\"id\":0,\"name\":\"" + name + "\",\"args\":" + argsJson + "}";
  // Extra arguments need both an admin caller and allow_extra_args in the config; neither is
  // enough alone.
  const CallRights rights{gate_, caller.admin && config_.allowExtraArgs};
  std::string reply = dispatcher_.answer(message, rights);
  // The events the call emitted travel on the event stream; the reply says how far.
  dispatcher_.waitDelivered();
  static const std::string kIdPrefix = "{\"id\":0,";
  // Removes the fixed id from the front of the reply: {"id":0,"x":1} becomes {"x":1}. A reply that
  // starts otherwise passes unchanged.
  if (reply.rfind(kIdPrefix, 0) == 0) reply.replace(0, kIdPrefix.size(), "{");
  return reply;
}

std::optional<std::string> ServerBackend::uploadFolder(const std::string& folder, const httpcore::Caller&,
                                                       std::string* error) {
  // The gate decides first, so a refused path is never looked up on disk. The resolved path, not
  // the one the caller sent, is what gets checked and returned.
  auto resolved = gate_->judgeWrite(folder, error);
  if (!resolved) return std::nullopt;
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "不是文件夹：" + folder;
    return std::nullopt;
  }
  return resolved;
}

}  // namespace corvane::server
