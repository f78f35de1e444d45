#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::server {

// The server's settings, all in the group [server] of an INI file read by GKeyFile.
struct ServerConfig {
  std::string file;                 // where they came from; empty for the defaults
  std::string listenHost = "127.0.0.1";
  int listenPort = 8731;
  std::vector<std::string> roots, readonlyRoots;
  bool followExternalLinks = false;
  bool allowExtraArgs = false;
  std::string tlsCert, tlsKey;
  std::vector<std::string> trustedProxies;
  std::vector<std::string> allowedHosts;
  std::string basePath = "/";
  int sessionIdleHours = 24;

  // The line of the file that sets a key (for messages about its value); 0 when unset.
  int lineOf(const std::string& key) const;
  std::vector<std::pair<std::string, int>> keyLines;
};

// Splits "ADDR:PORT" or "[V6]:PORT"; false when it is neither.
bool parseListen(const std::string& text, std::string& host, int& port);

// Reads the file; a missing file gives the defaults only when `mayBeMissing`. On failure
// *error is one Chinese line naming the file, the line and what is wrong.
std::optional<ServerConfig> loadConfig(const std::string& path, bool mayBeMissing, std::string* error);

// "FILE 第 N 行：WHAT" (or "FILE：WHAT" without a line).
std::string configProblem(const std::string& file, int line, const std::string& what);

// Where a user's config and state live: $XDG_CONFIG_HOME/corvane/server.ini and
// $STATE_DIRECTORY (set by systemd) or $XDG_STATE_HOME/corvane.
std::string defaultConfigPath();
std::string defaultStateDir();

}  // namespace corvane::server
