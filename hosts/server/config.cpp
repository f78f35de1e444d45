/*
 * Turns the INI settings file into a ServerConfig, or into one Chinese line saying where it is
 * wrong. The text is read once and parsed twice: by GKeyFile for the values, and by a small line
 * scanner for the line numbers the error messages carry. Unknown groups and keys are refused
 * first, then the settings are converted and checked, and one the file leaves out keeps the
 * default from the struct. The first problem ends the load. The listen parser also serves the
 * command line, and the last two functions work out default paths from the environment.
 */
#include "hosts/server/config.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hosts/httpcore/checks.h"

namespace corvane::server {

namespace {

// Carriage returns count as blanks here, so a file with CRLF line ends scans like one with LF. "
// a b\t" gives a = 2, b = 4 and the three characters "a b"; a string of blanks alone gives an
// empty one.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The file's lines as GKeyFile reads them: which key each sets, and the first line it
// could not read. GKeyFile itself reports no line numbers.
struct LineMap {
  std::vector<std::pair<std::string, int>> keys;  // "group/key" -> line
  std::vector<std::pair<std::string, int>> groups;
  int badLine = 0;
};

// Counts lines from 1 and carries the current group forward, so each key is stored as "group/key".
// A line it cannot place is skipped rather than ending the scan, so keys further down still get
// their numbers.
LineMap mapLines(const std::string& text) {
  LineMap map;
  std::istringstream in(text);
  std::string line, group;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      if (t.back() != ']') {
        // 0 means none so far, so later bad lines do not replace the first.
        if (map.badLine == 0) map.badLine = n;
        continue;
      }
      // "[server]" has 8 characters, so this takes 6 from index 1: "server".
      group = t.substr(1, t.size() - 2);
      map.groups.emplace_back(group, n);
      continue;
    }
    size_t eq = t.find('=');
    // A key ahead of the first group header counts as unreadable, because GKeyFile rejects that
    // too.
    if (eq == std::string::npos || group.empty()) {
      if (map.badLine == 0) map.badLine = n;
      continue;
    }
    std::string key = trimmed(t.substr(0, eq));
    // A localised key ("name[zh_CN]") is the key for our purposes.
    size_t bracket = key.find('[');
    if (bracket != std::string::npos) key = key.substr(0, bracket);
    map.keys.emplace_back(group + "/" + key, n);
  }
  return map;
}

// A linear search that returns the first match. 0 cannot be a real line, and configProblem leaves
// the line out of its message when it gets 0.
int findLine(const std::vector<std::pair<std::string, int>>& lines, const std::string& name) {
  for (const auto& [k, n] : lines)
    if (k == name) return n;
  return 0;
}

// The full list of accepted settings. loadConfig refuses a key that is not here, so a new setting
// needs an entry as well as the code that reads it.
const char* const kKeys[] = {"listen",         "roots",         "readonly_roots", "follow_external_links",
                             "allow_extra_args", "tls_cert",    "tls_key",        "trusted_proxies",
                             "allowed_hosts",  "base_path",     "session_idle_hours"};

// Expects the trailing slash to be in place already: "/a/." arrives from loadConfig as "/a/./" and
// is caught by the "/./" test. An empty path is refused.
bool validBasePath(const std::string& p) {
  if (p.empty() || p[0] != '/') return false;
  for (char c : p)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-._~", c) != nullptr)) return false;
  return p.find("//") == std::string::npos && p.find("/./") == std::string::npos && p.find("/../") == std::string::npos &&
         p.find("..") == std::string::npos;
}

}  // namespace

// keyLines holds bare key names without the group, and stays empty when the defaults are used,
// which makes every answer 0.
int ServerConfig::lineOf(const std::string& key) const { return findLine(keyLines, key); }

std::string configProblem(const std::string& file, int line, const std::string& what) {
  if (line > 0) return file + " 第 " + std::to_string(line) + " 行：" + what;
  return file + "：" + what;
}

bool parseListen(const std::string& text, std::string& host, int& port) {
  std::string h, p;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    // In "[::1]:8731" the bracket closes at index 4, the colon must be at 5, the host is the 3
    // characters from index 1 and the port starts at 6.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    // More than one colon means an IPv6 address without brackets, where "::1:8731" could not be
    // split with certainty.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // At most five digits reach std::stoi, so the largest value is 99999 and it can neither overflow
  // nor throw. Port 0 passes; main then lets the system pick a port.
  if (h.empty() || p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(p);
  if (n > 65535) return false;
  httpcore::AddressRange range;
  // The range parser also takes networks, so a slash is refused separately: one can listen on an
  // address but not on a network.
  if (!range.parse(h) || h.find('/') != std::string::npos) return false;
  // The outputs are written only once everything has passed, so a failed parse leaves the caller's
  // values as they were.
  host = h;
  port = n;
  return true;
}

std::optional<ServerConfig> loadConfig(const std::string& path, bool mayBeMissing, std::string* error) {
  ServerConfig config;
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // config.file is still empty here, which is how main knows that there is no file to name in
      // its messages.
      if (mayBeMissing && errno == ENOENT) return config;
      *error = configProblem(path, 0, std::string("无法读取配置文件（") + std::strerror(errno) + "）");
      return std::nullopt;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  config.file = path;
  // Scans the same buffer that GKeyFile gets below, so the line numbers belong to exactly the text
  // that was parsed.
  const LineMap lines = mapLines(text);
  GKeyFile* file = g_key_file_new();
  GError* gerror = nullptr;
  // Shared exit for errors once the key file exists: it writes the message before freeing gerror
  // and the key file. String arrays fetched from GKeyFile are not covered and must be freed before
  // calling it.
  const auto fail = [&](int line, const std::string& what) {
    *error = configProblem(path, line, what);
    if (gerror) g_error_free(gerror);
    g_key_file_free(file);
    return std::nullopt;
  };
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &gerror))
    return fail(lines.badLine, std::string("无法解析（") + gerror->message + "）");
  gsize groupCount = 0;
  gchar** groups = g_key_file_get_groups(file, &groupCount);
  for (gsize i = 0; i < groupCount; ++i) {
    if (std::strcmp(groups[i], "server") != 0) {
      // Copied because the array that owns the name is freed before the message is built.
      std::string name = groups[i];
      g_strfreev(groups);
      return fail(findLine(lines.groups, name), "未知的分组 [" + name + "]，所有设置都在 [server] 中");
    }
  }
  g_strfreev(groups);
  gsize keyCount = 0;
  // Without a [server] group keys is null and keyCount stays 0, so the loop is skipped and
  // g_strfreev accepts the null.
  gchar** keys = g_key_file_has_group(file, "server") ? g_key_file_get_keys(file, "server", &keyCount, nullptr) : nullptr;
  for (gsize i = 0; i < keyCount; ++i) {
    bool known = false;
    for (const char* k : kKeys) known = known || std::strcmp(keys[i], k) == 0;
    if (!known) {
      std::string name = keys[i];
      g_strfreev(keys);
      return fail(findLine(lines.keys, "server/" + name), "未知的设置项 “" + name + "”");
    }
    config.keyLines.emplace_back(keys[i], findLine(lines.keys, std::string("server/") + keys[i]));
  }
  g_strfreev(keys);

  const auto has = [&](const char* key) { return g_key_file_has_key(file, "server", key, nullptr) != FALSE; };
  const auto line = [&](const char* key) { return config.lineOf(key); };
  // Gives an empty string for an unset key, so callers that must tell unset from empty ask has()
  // first.
  const auto str = [&](const char* key) {
    gchar* v = g_key_file_get_string(file, "server", key, nullptr);
    std::string out = v ? v : "";
    g_free(v);
    return out;
  };
  // GKeyFile splits lists at semicolons. "/a; ;/b" gives "/a" and "/b": dropping empty items means
  // that the f[0] test on the folders below has a character to look at.
  const auto list = [&](const char* key) {
    std::vector<std::string> out;
    gsize n = 0;
    gchar** v = g_key_file_get_string_list(file, "server", key, &n, nullptr);
    for (gsize i = 0; i < n; ++i) {
      std::string item = trimmed(v[i]);
      if (!item.empty()) out.push_back(item);
    }
    g_strfreev(v);
    return out;
  };
  // The GError is what separates a real false from text that is not a boolean; out is left alone
  // on failure.
  const auto boolean = [&](const char* key, bool& out) {
    GError* e = nullptr;
    gboolean v = g_key_file_get_boolean(file, "server", key, &e);
    if (e) {
      g_error_free(e);
      return false;
    }
    out = v != FALSE;
    return true;
  };

  if (has("listen") && !parseListen(str("listen"), config.listenHost, config.listenPort))
    return fail(line("listen"), "listen 应为 地址:端口（如 127.0.0.1:8731 或 [::1]:8731），而不是 “" + str("listen") + "”");
  for (const char* key : {"roots", "readonly_roots"}) {
    if (!has(key)) continue;
    std::vector<std::string> folders = list(key);
    for (const std::string& f : folders)
      if (f[0] != '/') return fail(line(key), std::string(key) + " 中的文件夹须为绝对路径：" + f);
    (std::strcmp(key, "roots") == 0 ? config.roots : config.readonlyRoots) = folders;
  }
  if (has("follow_external_links") && !boolean("follow_external_links", config.followExternalLinks))
    return fail(line("follow_external_links"), "follow_external_links 应为 true 或 false");
  if (has("allow_extra_args") && !boolean("allow_extra_args", config.allowExtraArgs))
    return fail(line("allow_extra_args"), "allow_extra_args 应为 true 或 false");
  config.tlsCert = str("tls_cert");
  config.tlsKey = str("tls_key");
  // Comparing the two empty() results catches exactly one being set, and the message points at the
  // line of the one that is there.
  if (config.tlsCert.empty() != config.tlsKey.empty())
    return fail(line(config.tlsCert.empty() ? "tls_key" : "tls_cert"), "tls_cert 与 tls_key 须同时设置");
  for (const char* key : {"tls_cert", "tls_key"}) {
    std::string f = str(key);
    // Tried here so that an unreadable file is reported with the line that names it, before the
    // server is set up.
    if (!f.empty() && ::access(f.c_str(), R_OK) != 0)
      return fail(line(key), std::string("无法读取 ") + key + " 文件：" + f + "（" + std::strerror(errno) + "）");
  }
  config.trustedProxies = list("trusted_proxies");
  for (const std::string& p : config.trustedProxies) {
    httpcore::AddressRange r;
    // The parsed range is thrown away: config keeps the text, and main hands it to the gateway
    // options.
    if (!r.parse(p)) return fail(line("trusted_proxies"), "trusted_proxies 中不是地址或网段：" + p);
  }
  config.allowedHosts = list("allowed_hosts");
  for (const std::string& h : config.allowedHosts) {
    httpcore::AddressRange r;
    const bool address = r.parse(h);
    // An IPv6 address such as "::1" has colons of its own, so the colon test applies only to
    // entries that are not addresses. "example.org:443" is refused.
    if (!address && (h.find(':') != std::string::npos || h.find('/') != std::string::npos))
      return fail(line("allowed_hosts"), "allowed_hosts 只写名称，不带端口或路径：" + h);
  }
  if (has("base_path")) {
    std::string p = str("base_path");
    // "/corvane" becomes "/corvane/". An empty value gets no slash and is then refused by
    // validBasePath.
    if (!p.empty() && p.back() != '/') p += '/';
    if (!validBasePath(p)) return fail(line("base_path"), "base_path 应为以 / 开头的路径（如 /corvane/），而不是 “" + str("base_path") + "”");
    config.basePath = p;
  }
  if (has("session_idle_hours")) {
    GError* e = nullptr;
    gint v = g_key_file_get_integer(file, "server", "session_idle_hours", &e);
    if (e) {
      g_error_free(e);
      return fail(line("session_idle_hours"), "session_idle_hours 应为整数小时数");
    }
    // From one hour up to 365 days of 24 hours.
    if (v < 1 || v > 8760) return fail(line("session_idle_hours"), "session_idle_hours 应在 1 到 8760 之间");
    config.sessionIdleHours = v;
  }
  g_key_file_free(file);
  return config;
}

std::string defaultConfigPath() {
  const char* home = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset.
  std::string base = home && *home ? home : std::string(g_get_home_dir()) + "/.config";
  return base + "/corvane/server.ini";
}

std::string defaultStateDir() {
  // systemd's StateDirectory= (the system service: /var/lib/corvane).
  if (const char* dir = std::getenv("STATE_DIRECTORY"); dir && *dir) {
    std::string d = dir;
    // The variable can hold several directories separated by colons; the first is used.
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a", and without a colon find returns npos and the
    // whole value is kept.
    return d.substr(0, d.find(':'));
  }
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state && *state ? state : std::string(g_get_home_dir()) + "/.local/state";
  return base + "/corvane";
}

}  // namespace corvane::server
