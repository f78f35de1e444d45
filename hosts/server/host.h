#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app/pathgate.h"
#include "hosts/httpcore/eventring.h"
#include "hosts/httpcore/gateway.h"
#include "hosts/server/config.h"

namespace corvane::server {

// The server's side of the bridge: events go into the ring for every signed-in page,
// there are no native dialogs (the page opens its own picker), nothing opens on the
// server's desktop, and a batch's notification goes to the browsers.
class ServerContext : public BridgeTransport {
 public:
  ServerContext(httpcore::EventRing& ring, std::string historyFile);
  void deliver(const std::vector<std::string>& messages) override;
  void notify(const std::string& summary) override;
  // Reads the history kept from earlier runs.
  void loadHistory();

 private:
  httpcore::EventRing& ring_;
  std::string historyFile_;
};

// Runs calls for the gateway on the one App every user shares.
class ServerBackend : public httpcore::GatewayBackend {
 public:
  ServerBackend(Dispatcher& dispatcher, const ServerConfig& config);
  // Builds the gate from the roots (the home folder when none are set); false with a
  // Chinese line naming the root.
  bool start(std::string* error);
  std::string call(const std::string& name, const std::string& argsJson, const httpcore::Caller& caller) override;
  std::optional<std::string> uploadFolder(const std::string& folder, const httpcore::Caller& caller,
                                          std::string* error) override;

 private:
  Dispatcher& dispatcher_;
  const ServerConfig& config_;
  std::shared_ptr<const PathGate> gate_;
};

}  // namespace corvane::server
