// corvane-server: the page and every operation for signed-in browsers and scripts.
#include <sodium.h>
#include <systemd/sd-daemon.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "corvane_version.h"
#include "hosts/assets/assets.h"
#include "hosts/bridge.h"
#include "hosts/httpcore/accounts.h"
#include "hosts/httpcore/checks.h"
#include "hosts/httpcore/gateway.h"
#include "hosts/httpcore/listener.h"
#include "hosts/httpcore/sessions.h"
#include "hosts/server/config.h"
#include "hosts/server/host.h"

namespace {

using namespace corvane;
using namespace corvane::server;

// Goes to standard output for --help, and to standard error with exit code 2 when a command is not
// understood.
const char* const kUsage =
    "用法：corvane-server [--config 文件] [--listen 地址:端口]\n"
    "      corvane-server [--config 文件] user add 名称 [--admin] [--password-stdin]\n"
    "      corvane-server [--config 文件] user passwd 名称 [--password-stdin]\n"
    "      corvane-server [--config 文件] user remove 名称\n"
    "      corvane-server [--config 文件] user list\n"
    "      corvane-server [--config 文件] token add 名称 [--admin]\n"
    "      corvane-server [--config 文件] token list\n"
    "      corvane-server [--config 文件] token remove 名称\n"
    "配置：$XDG_CONFIG_HOME/corvane/server.ini（[server] 分组）；用户与会话：$XDG_STATE_HOME/corvane/\n";

// Returns the exit code 1 so that callers can report and leave in one statement.
int fail(const std::string& line) {
  std::cerr << "corvane-server: " << line << std::endl;
  return 1;
}

// One line of the terminal without echo.
bool readHidden(const char* prompt, std::string& out) {
  // Prompts go to standard error, which keeps them out of redirected output.
  std::cerr << prompt << std::flush;
  termios old{};
  // tcgetattr fails when the input is not a terminal; the line is then read without touching any
  // settings.
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // The result is kept rather than returned at once, because echo must be restored even when
  // reading fails.
  const bool ok = static_cast<bool>(std::getline(std::cin, out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    std::cerr << "\n";
  }
  return ok;
}

// The new password: one line of standard input, or asked twice on the terminal.
bool readNewPassword(bool fromStdin, std::string& password) {
  if (fromStdin) {
    if (!std::getline(std::cin, password)) return false;
    // Input piped with CRLF line ends would otherwise leave a carriage return as part of the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
  }
  // Without a terminal there is nobody to prompt, so reading from a pipe has to be asked for with
  // --password-stdin.
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << "corvane-server: 标准输入不是终端；请用 --password-stdin 从标准输入读取密码" << std::endl;
    return false;
  }
  std::string again;
  if (!readHidden("新密码：", password) || !readHidden("再输入一次：", again)) return false;
  if (password != again) {
    std::cerr << "corvane-server: 两次输入的密码不一致" << std::endl;
    return false;
  }
  return true;
}

// Repeats the --config option in the suggested command, so that the hint main prints refers to the
// same file the user started with.
std::string configArg(const std::string& configFile) {
  return configFile.empty() ? std::string() : " --config " + configFile;
}

// Loads the accounts, separates flags from words, then acts on the words. Flags may stand
// anywhere: "add bob --admin" and "--admin add bob" both leave the words "add" and "bob". A wrong
// word count falls through to the usage text.
int userCommand(httpcore::AccountStore& accounts, std::vector<std::string> args) {
  std::string error;
  if (!accounts.load(&error)) return fail(error);
  bool admin = false, fromStdin = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--admin") admin = true;
    else if (a == "--password-stdin") fromStdin = true;
    else words.push_back(a);
  }
  const std::string what = words.empty() ? "" : words[0];
  if (what == "list" && words.size() == 1) {
    for (const auto& u : accounts.users()) std::cout << u.name << (u.admin ? "\t管理员" : "") << "\n";
    return 0;
  }
  if ((what == "add" || what == "passwd" || what == "remove") && words.size() == 2) {
    const std::string& name = words[1];
    if (what == "remove") {
      if (!accounts.removeUser(name, &error)) return fail(error);
      std::cerr << "已删除用户 " << name << "，其会话已全部结束" << std::endl;
      return 0;
    }
    if (what == "add") {
      // The name is checked before the password is asked for, so nobody types one twice only to
      // learn that the name is bad or taken.
      std::string problem = httpcore::nameProblem(name);
      if (!problem.empty()) return fail(problem);
      if (accounts.user(name)) return fail("用户已存在：" + name);
    } else if (!accounts.user(name)) {
      return fail("没有这个用户：" + name);
    }
    std::string password;
    if (!readNewPassword(fromStdin, password)) return 1;
    const bool ok = what == "add" ? accounts.addUser(name, password, admin, &error)
                                  : accounts.setPassword(name, password, &error);
    // Wiped before the result is looked at, so both outcomes are covered. sodium_memzero is used
    // because a plain memset on a dying buffer may be optimised away.
    sodium_memzero(password.data(), password.size());
    if (!ok) return fail(error);
    std::cerr << (what == "add" ? "已添加用户 " : "已修改密码，其会话已全部结束：") << name << std::endl;
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}

// Works like userCommand, but a token is generated by the store rather than typed in, so there is
// nothing to read from standard input.
int tokenCommand(httpcore::AccountStore& accounts, std::vector<std::string> args) {
  std::string error;
  if (!accounts.load(&error)) return fail(error);
  bool admin = false;
  std::vector<std::string> words;
  for (const std::string& a : args) {
    if (a == "--admin") admin = true;
    else words.push_back(a);
  }
  const std::string what = words.empty() ? "" : words[0];
  if (what == "list" && words.size() == 1) {
    for (const auto& t : accounts.tokens()) std::cout << t.name << "\t" << t.created << (t.admin ? "\t管理员" : "") << "\n";
    return 0;
  }
  if (what == "add" && words.size() == 2) {
    auto token = accounts.addToken(words[1], admin, &error);
    if (!token) return fail(error);
    // The notice goes to standard error and the token alone to standard output, so a script can
    // capture the token by itself.
    std::cerr << "令牌只显示这一次，请妥善保存：" << std::endl;
    std::cout << *token << std::endl;
    return 0;
  }
  if (what == "remove" && words.size() == 2) {
    if (!accounts.removeToken(words[1], &error)) return fail(error);
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}

}  // namespace

// Reads the options, loads the config, then either runs one account command and exits or starts
// the server and waits for a stop signal. The server's parts are built in the order they depend on
// each other: ring, context, dispatcher, backend, sessions, listener, gateway.
int main(int argc, char** argv) {
  std::string configFile, listenArg;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value does not match here and lands in rest, where it ends
    // in the usage text.
    if ((a == "--config" || a == "--listen") && i + 1 < argc) {
      (a == "--config" ? configFile : listenArg) = argv[++i];
    } else if (a.rfind("--config=", 0) == 0) {
      // "--config=" is 9 characters long, and so is "--listen=".
      configFile = a.substr(9);
    } else if (a.rfind("--listen=", 0) == 0) {
      listenArg = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "corvane-server " << CORVANE_VERSION << "\n";
      return 0;
    } else {
      rest.push_back(a);
    }
  }
  if (!httpcore::startSodium()) return fail("无法初始化 libsodium");
  std::string error;
  // Only the default path may be missing. A file named with --config has to exist, or a typing
  // error would quietly start the server with defaults.
  auto config = loadConfig(configFile.empty() ? defaultConfigPath() : configFile, configFile.empty(), &error);
  if (!config) return fail(error);
  // Applied after the file, so the command line wins over its listen setting.
  if (!listenArg.empty() && !parseListen(listenArg, config->listenHost, config->listenPort))
    return fail("--listen 应为 地址:端口（如 127.0.0.1:8731），而不是 “" + listenArg + "”");

  const std::string stateDir = defaultStateDir();
  httpcore::AccountStore accounts(stateDir + "/users.json");
  // Account commands finish here, before signals are blocked or a port is opened.
  if (!rest.empty()) {
    const std::string command = rest[0];
    rest.erase(rest.begin());
    if (command == "user") return userCommand(accounts, rest);
    if (command == "token") return tokenCommand(accounts, rest);
    std::cerr << kUsage;
    return 2;
  }

  if (!accounts.load(&error)) return fail(error);
  const bool loopback = httpcore::isLoopbackAddress(config->listenHost);
  // Running without users is accepted on a loopback address only. The message gives the command
  // that adds the first admin.
  if (!loopback && !accounts.hasUsers())
    return fail("还没有任何用户，不能在 " + config->listenHost +
                " 上监听（只有本机地址可以不设用户）。请先添加用户：corvane-server" + configArg(configFile) +
                " user add 名称 --admin");

  // Must come before the threads are started: they inherit the blocked mask, which leaves the stop
  // signals for sigwait at the end of main.
  const sigset_t stopSignals = httpcore::blockStopSignals();

  // The long-lived objects are static, so the listener's lambda can use the server without
  // capturing it, and they are not destroyed on the way out of a block while threads use them.
  static App app;
  static httpcore::EventRing ring;
  static ServerContext context(ring, stateDir + "/history.json");
  // Done before the dispatcher exists. If deliver ran first, it could overwrite the saved file
  // from a ring that does not hold the old entries yet.
  context.loadHistory();
  static Dispatcher dispatcher(app, bridgeOperations(), context);
  static ServerBackend backend(dispatcher, *config);
  // A problem with a setting names the file and the line when there is a file.
  const auto problem = [&](const char* key, const std::string& what) {
    return fail(config->file.empty() ? what : configProblem(config->file, config->lineOf(key), what));
  };
  if (!backend.start(&error)) return problem("roots", error);

  static httpcore::SessionStore sessions(stateDir + "/sessions.json", config->sessionIdleHours);
  if (!sessions.load(&error)) return fail(error);

  static httpcore::Server server;
  server.new_task_queue = [] { return new httpcore::ThreadPerConnection; };
  if (!config->tlsCert.empty() && !server.useTls(config->tlsCert, config->tlsKey, &error))
    return problem("tls_cert", error);

  httpcore::GatewayOptions options;
  options.basePath = config->basePath;
  // Read after useTls has run, so the gateway is told what the server really speaks.
  options.tls = server.tls();
  // A wildcard is not a host that a browser would name in a request, so the machine's own
  // addresses are allowed in its place. Otherwise the listen address is allowed by itself.
  const bool wildcard = config->listenHost == "0.0.0.0" || config->listenHost == "::";
  if (wildcard)
    options.hosts.allowOwnAddresses();
  else
    options.hosts.allow(config->listenHost);
  for (const std::string& h : config->allowedHosts) options.hosts.allow(h);
  std::string bad;
  // bad receives the entry that was refused, for the message.
  if (!options.proxies.trust(config->trustedProxies, &bad))
    return problem("trusted_proxies", "不是地址或网段：" + bad);
  options.log = [](const std::string& line) {
    std::cerr << "corvane-server: " << line << std::endl;
  };
  static httpcore::Gateway gateway(options, accounts, sessions, ring, backend,
                                   httpcore::PageAssets{assets::serverRuntime()});
  gateway.install(server);

  int port = config->listenPort;
  // With port 0 the system chooses, and the chosen number is kept in port for the address printed
  // below.
  if (port == 0) {
    port = server.bind_to_any_port(config->listenHost);
  } else if (!server.bind_to_port(config->listenHost, port)) {
    // Gives both ways of binding the same sign of failure, a port that is not positive.
    port = -1;
  }
  if (port <= 0)
    return fail("无法在 " + config->listenHost + ":" + std::to_string(config->listenPort) +
                " 上监听（地址不属于本机或端口已被占用）");
  if (!loopback && !server.tls())
    std::cerr << "corvane-server: 警告：" << config->listenHost
              << " 上没有 TLS，密码和会话以明文传输；请设置 tls_cert 与 tls_key，或放在 HTTPS 反向代理之后"
              << std::endl;
  // The port is already bound at this point, so a failure to bind was reported from main and not
  // from inside this thread.
  std::thread listener([] { server.listen_after_bind(); });
  // An IPv6 address needs brackets in a URL: "::1" with port 8731 prints as [::1]:8731.
  const std::string hostText = config->listenHost.find(':') != std::string::npos ? "[" + config->listenHost + "]"
                                                                                  : config->listenHost;
  std::cout << "corvane-server: listening on " << (server.tls() ? "https://" : "http://") << hostText << ":" << port
            << config->basePath << std::endl;
  // Sent once the port is bound, so systemd does not start dependent units too early. Without a
  // notify socket in the environment the call does nothing.
  sd_notify(0, "READY=1");

  int signal = 0;
  // Main sleeps here for the server's whole life; the signal is taken synchronously, so no handler
  // is needed and the shutdown below is ordinary code.
  sigwait(&stopSignals, &signal);
  sd_notify(0, "STOPPING=1");
  ring.stop();
  server.stop();
  // Returns once listen_after_bind has ended, which server.stop brings about.
  listener.join();
  // std::_Exit does not flush stdio buffers, so it is done by hand first.
  std::fflush(nullptr);
  // Calls may still be running on their own threads; end without tearing down under them.
  std::_Exit(0);
}
