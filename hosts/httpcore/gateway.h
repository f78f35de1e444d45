#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "hosts/httpcore/accounts.h"
#include "hosts/httpcore/checks.h"
#include "hosts/httpcore/eventring.h"
#include "hosts/httpcore/sessions.h"
#include "hosts/httpcore/throttle.h"

// The HTTP interface of a signed-in server, the same for the page and for scripts,
// under the base path:
//   POST api/signin    {"name","password","remember"} -> 200 {"csrf"} and the session cookie
//   POST api/signout   ends the session
//   GET  api/session   {"name","admin","csrf"} of the signed-in browser
//   POST api/call/OP   body: the JSON array of arguments -> {"ok":true,"result"} | {"ok":false,"error"}
//   GET  api/events    the event stream: a snapshot, then numbered events
//   POST api/upload    multipart: a "folder" field, then "file" parts
// Browsers carry the session cookie and, on every request that changes anything,
// X-Corvane-CSRF; scripts carry Authorization: Bearer TOKEN instead.
namespace corvane::httpcore {

// Who is calling.
struct Caller {
  std::string name;
  bool admin = false;
  bool script = false;  // a token, not a browser session
};

struct GatewayOptions {
  std::string basePath = "/";  // begins and ends with "/"
  HostPolicy hosts;
  ProxyPolicy proxies;
  bool tls = false;
  // Where the log lines go (one line each, no newline).
  std::function<void(const std::string&)> log;
};

// What the host answers for: running calls and writing uploads.
class GatewayBackend {
 public:
  virtual ~GatewayBackend() = default;
  // Runs one operation; answers {"ok":true,"result":...} or {"ok":false,"error":...} as
  // text, once the events the call emitted are in the ring.
  virtual std::string call(const std::string& name, const std::string& argsJson, const Caller& caller) = 0;
  // The folder uploads go to, as judged for writing; nullopt with a Chinese reason.
  virtual std::optional<std::string> uploadFolder(const std::string& folder, const Caller& caller,
                                                  std::string* error) = 0;
};

// The page's extras: the runtime script and values the document carries.
struct PageAssets {
  std::string runtime;  // the bridge runtime, served as a script file
};

class Gateway {
 public:
  Gateway(GatewayOptions options, AccountStore& accounts, SessionStore& sessions, EventRing& events,
          GatewayBackend& backend, PageAssets page);

  // Sets up the routes, the checks and the server's timeouts.
  void install(httplib::Server& server);

  static constexpr const char* kCookie = "corvane_session";

 private:
  struct Auth {
    Caller caller;
    std::string sessionId;  // empty for a script
    std::string csrf;
  };
  enum class Need { Session, SessionAndCsrf };
  // The cookie's session and its user; account is empty when there is no session or when
  // the session outlived its user or the password it began with.
  struct CookieSession {
    std::string id;
    std::optional<Session> session;
    std::optional<Account> account;
  };

  CookieSession cookieSession(const httplib::Request& req);

  ClientFacts client(const httplib::Request& req);
  // The signed-in caller, or a refusal already written into res.
  std::optional<Auth> authenticate(const httplib::Request& req, httplib::Response& res, Need need);
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
  void servePage(const httplib::Request& req, httplib::Response& res, const std::string& rel);
  void signIn(const httplib::Request& req, httplib::Response& res);
  void signOut(const httplib::Request& req, httplib::Response& res);
  void session(const httplib::Request& req, httplib::Response& res);
  void call(const httplib::Request& req, httplib::Response& res);
  void events(const httplib::Request& req, httplib::Response& res);
  void upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  std::string cookie(const std::string& value, int maxAge, bool secure) const;
  void log(const std::string& line);

  GatewayOptions options_;
  AccountStore& accounts_;
  SessionStore& sessions_;
  EventRing& events_;
  GatewayBackend& backend_;
  PageAssets page_;
  SignInThrottle throttle_;
  std::mutex logMutex_;
  std::set<std::string> untrustedForwarders_;
  uint64_t nextBatch_ = 0;
};

// A JSON refusal {"ok":false,"error":why} that also closes the connection.
void answerRefusal(httplib::Response& res, int status, const std::string& why);

// A name made safe for one log line: control characters and spaces become "?".
std::string logSafe(std::string_view text);

// A file name as dropped: no folders, no control characters, not "." or "..";
// empty when nothing is left.
std::string cleanUploadName(std::string_view name);
// Whether an upload of this name is taken: subtitles and fonts only.
enum class UploadKind { Subtitle, Font, Video, Other };
UploadKind uploadKind(std::string_view name);

}  // namespace corvane::httpcore
