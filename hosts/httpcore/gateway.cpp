/*
 * Stands between HTTP clients and the backend: it screens requests, signs users in, serves the
 * page, passes calls on and streams events. The screen method runs ahead of routing and either
 * completes the response itself or lets an api path through to its handler. Handlers for signed-in
 * callers start with authenticate, which has already written the refusal when it returns nothing.
 * A ProcessFiles call is announced through the event ring, from which the streams and the page's
 * history are fed. Handlers share this object between threads, and logMutex_ guards the log, the
 * set of reported forwarders and the batch counter.
 */
#include "hosts/httpcore/gateway.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <thread>

#include "base/jsontext.h"
#include "hosts/assets/assets.h"

namespace corvane::httpcore {

namespace {

using nlohmann::json;
using Handled = httplib::Server::HandlerResponse;

// At most twenty writes a second on each event stream.
constexpr int kEventGatherMs = 50;

// Inline scripts are barred, which is why servePage hands the session's values over in markup that
// the runtime file reads. A script added inline to the page would not run.
const char* const kSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

// Invalid UTF-8 is replaced in the output; the library's default would throw on it.
std::string dumpJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void answerJson(httplib::Response& res, int status, const json& value) {
  res.status = status;
  res.set_content(dumpJson(value), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& why) { answerRefusal(res, status, why); }

// Route patterns are regular expressions, so a base path such as /a.b/ has to become /a\.b/ or its
// dot would match other characters too.
std::string regexEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

std::string percentEncode(std::string_view s) {
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and %02X needs a byte
  // from 0 to 255. The two bytes C3 A9 become %C3%A9.
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The largest body a request to this path may carry.
size_t bodyCap(const std::string& rel) {
  if (rel == "api/signin") return kSignInBodyBytes;
  // Matched as a prefix because the method's name follows; the other two routes are compared
  // whole.
  if (rel.rfind("api/call/", 0) == 0) return kCallBodyBytes;
  if (rel == "api/upload") return kUploadBodyBytes;
  return kSmallBodyBytes;
}

// Made for values inside double quotes, so a single quote is left as it is.
std::string htmlAttr(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// JSON inside a data block: "</" must not end the element.
std::string dataBlockText(const json& value) {
  std::string text = dumpJson(value);
  // A backslash before a slash is a valid JSON escape, so the parsed value stays the same. The
  // step of 3 passes the replacement just written.
  for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
  return text;
}

// Puts markup right after the document's <head ...> tag.
std::string intoHead(std::string_view html, const std::string& markup) {
  std::string out(html);
  size_t at = out.find("<head");
  size_t close = at == std::string::npos ? std::string::npos : out.find('>', at);
  // A document without a complete head tag gets the markup at its very start, so the runtime is
  // still loaded.
  if (close == std::string::npos) return markup + out;
  out.insert(close + 1, markup);
  return out;
}

// Gives empty text when the scheme is missing or nothing follows it. The scheme is compared with
// its capital letter and one space.
std::string bearerToken(const std::string& header) {
  static const std::string kPrefix = "Bearer ";
  if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  return header.substr(kPrefix.size());
}

}  // namespace

void answerRefusal(httplib::Response& res, int status, const std::string& why) {
  // A refusal from screen comes before the body is read. Giving up the connection keeps those
  // unread bytes from being taken for the next request.
  res.set_header("Connection", "close");
  answerJson(res, status, json{{"ok", false}, {"error", why}});
}

// Keeps client text on one log line and bounded: spaces and control characters become question
// marks, and the text is cut at 128 bytes. "a b" followed by a newline is logged as "a?b?". Bytes
// above 0x7f pass, so names in other scripts stay readable.
std::string logSafe(std::string_view text) {
  std::string out;
  for (unsigned char c : text.substr(0, 128)) out += (c < 0x21 || c == 0x7f) ? '?' : static_cast<char>(c);
  return out.empty() ? "?" : out;
}

Gateway::Gateway(GatewayOptions options, AccountStore& accounts, SessionStore& sessions, EventRing& events,
                 GatewayBackend& backend, PageAssets page)
    : options_(std::move(options)),
      accounts_(accounts),
      sessions_(sessions),
      events_(events),
      backend_(backend),
      page_(std::move(page)) {
  // The log function is set here if none was given, so later code calls it without a check.
  if (!options_.log) options_.log = [](const std::string& line) { std::cerr << line << std::endl; };
}

void Gateway::log(const std::string& line) {
  std::lock_guard lock(logMutex_);
  options_.log(line);
}

// Handlers take the client's address and scheme from here and not from the connection, which may
// belong to a proxy.
ClientFacts Gateway::client(const httplib::Request& req) {
  ClientFacts facts = options_.proxies.resolve(req.remote_addr, req.get_header_value("X-Forwarded-For"),
                                               req.get_header_value("X-Forwarded-Proto"), options_.tls);
  if (facts.forwardedIgnored) {
    // The lock covers the set as well as the log. Calling log() inside it would lock logMutex_ a
    // second time, so options_.log is called directly. Once 1000 peers are recorded, new ones are
    // neither stored nor logged, which bounds the memory.
    std::lock_guard lock(logMutex_);
    // One line per peer, so a client that always sends the header does not fill the log.
    if (untrustedForwarders_.size() < 1000 && untrustedForwarders_.insert(req.remote_addr).second)
      options_.log("X-Forwarded-For from " + req.remote_addr + " ignored: not a trusted proxy");
  }
  return facts;
}

// A positive maxAge makes the cookie outlive the browser, zero leaves it to end with the browser,
// and a negative one deletes it. Deletion works because name and Path are the same as when the
// cookie was set.
std::string Gateway::cookie(const std::string& value, int maxAge, bool secure) const {
  std::string c = std::string(kCookie) + "=" + value + "; Path=" + options_.basePath + "; HttpOnly; SameSite=Strict";
  if (maxAge > 0) c += "; Max-Age=" + std::to_string(maxAge);
  if (maxAge < 0) c += "; Max-Age=0";
  if (secure) c += "; Secure";
  return c;
}

// Finds the caller from a bearer token or the session cookie. An Authorization header decides
// alone: if its token is unknown the request fails, even with a good cookie. Token callers need no
// CSRF value, since a browser does not attach that header by itself as it does a cookie; their
// session id and csrf stay empty. On an empty result the response is complete and the handler must
// just return.
std::optional<Gateway::Auth> Gateway::authenticate(const httplib::Request& req, httplib::Response& res, Need need) {
  const std::string authorization = req.get_header_value("Authorization");
  if (!authorization.empty()) {
    auto token = accounts_.findToken(bearerToken(authorization));
    if (!token) {
      refuse(res, 401, "令牌无效");
      return std::nullopt;
    }
    return Auth{Caller{"token:" + token->name, token->admin, true}, {}, {}};
  }
  const CookieSession signedIn = cookieSession(req);
  if (!signedIn.account) {
    // A password changed or a user removed since the session began ends it.
    if (signedIn.session) sessions_.end(signedIn.id);
    refuse(res, 401, "未登录或登录已过期");
    return std::nullopt;
  }
  const Session& session = *signedIn.session;
  // A missing header reads as empty text, which sameSecret does not match, so it is refused like a
  // wrong one.
  if (need == Need::SessionAndCsrf && !sameSecret(req.get_header_value("X-Corvane-CSRF"), session.csrf)) {
    refuse(res, 403, "缺少或错误的 CSRF 令牌");
    return std::nullopt;
  }
  return Auth{Caller{signedIn.account->name, signedIn.account->admin, false}, signedIn.id, session.csrf};
}

// An account in the result implies a session too, and callers dereference the session on that
// ground. The reverse does not hold: a session without an account is one whose user is gone or has
// moved on.
Gateway::CookieSession Gateway::cookieSession(const httplib::Request& req) {
  CookieSession found;
  found.id = cookieValue(req.get_header_value("Cookie"), kCookie);
  if (!found.id.empty()) found.session = sessions_.find(found.id, std::time(nullptr));
  if (found.session) {
    accounts_.refresh();
    found.account = accounts_.user(found.session->user);
    // The session keeps the generation the account had at sign-in. If it began at 3 and the
    // account is now at 4, the account is dropped and the session counts as signed out.
    if (found.account && found.account->generation != found.session->generation) found.account.reset();
  }
  return found;
}

// Returning Handled ends the request with the response as it stands; Unhandled lets routing go on
// to an api handler. The checks run from the cheapest facts of the header to those that depend on
// the path.
Handled Gateway::screen(const httplib::Request& req, httplib::Response& res) {
  // The headers are set before the first check, so refusals and redirects carry them as well.
  res.set_header("Content-Security-Policy", kSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  res.set_header("Cache-Control", "no-store");

  const std::string host = req.get_header_value("Host");
  if (!options_.hosts.allows(host)) {
    refuse(res, 421, "unknown Host");
    return Handled::Handled;
  }
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    refuse(res, 415, "compressed bodies are not accepted");
    return Handled::Handled;
  }
  // The HTTP library does not bound a chunked body by route; every body declares its length.
  if (req.has_header("Transfer-Encoding")) {
    // Together with the length check below, this bounds a body before it is read: without either
    // header a request has no body.
    refuse(res, 411, "a body needs a Content-Length");
    return Handled::Handled;
  }
  const std::string& base = options_.basePath;
  // The base path ends in a slash, so what remains has none in front. With base /app/, the path
  // /app/api/events leaves api/events.
  if (req.path.rfind(base, 0) != 0) {
    // The base path without its last slash is the page too.
    if (req.path + "/" == base && (req.method == "GET" || req.method == "HEAD")) {
      // The page refers to its files by relative addresses such as assets/server.css, which
      // resolve under the base path only when the address ends in the slash.
      res.status = 308;
      res.set_header("Location", base);
      return Handled::Handled;
    }
    refuse(res, 404, "not found");
    return Handled::Handled;
  }
  const std::string rel = req.path.substr(base.size());
  const std::string length = req.get_header_value("Content-Length");
  if (!length.empty()) {
    uint64_t n = 0;
    if (!parseLength(length, n)) {
      refuse(res, 400, "bad Content-Length");
      return Handled::Handled;
    }
    // The declared length is compared with the route's own cap. A sign-in announcing 5000 bytes is
    // refused against 4096, though the server-wide limit is far higher.
    if (n > bodyCap(rel)) {
      refuse(res, 413, "请求内容过大");
      return Handled::Handled;
    }
  }
  if (rel.rfind("api/", 0) == 0) {
    // The scheme has to be the one the browser used. Behind a trusted proxy that ends TLS, the
    // page's Origin says https while this hop is plain HTTP.
    const ClientFacts facts = client(req);
    if (crossSite(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"), facts.secure, host)) {
      refuse(res, 403, "跨站请求被拒绝");
      return Handled::Handled;
    }
    // A secret in an address ends up in logs and histories.
    if (req.has_param("token") || req.has_param("access_token")) {
      refuse(res, 400, "令牌不能放在地址中，请使用 Authorization 头");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }
  // What is left is the page and its files, which are read and not changed, so no other method has
  // a meaning here.
  if (req.method != "GET" && req.method != "HEAD") {
    refuse(res, 405, "method not allowed");
    return Handled::Handled;
  }
  servePage(req, res, rel);
  return Handled::Handled;
}

// Only the index asks for an account. The other files, the sign-in page among them, are served
// without one, since a signed-out browser has to load them.
void Gateway::servePage(const httplib::Request& req, httplib::Response& res, const std::string& rel) {
  if (rel == "corvane-runtime.js") {
    res.set_content(page_.runtime, "text/javascript; charset=utf-8");
    return;
  }
  if (rel.empty() || rel == "index.html") {
    const CookieSession signedIn = cookieSession(req);
    const std::optional<Session>& session = signedIn.session;
    const std::optional<Account>& account = signedIn.account;
    if (!account) {
      std::string next = rel;
      if (!req.params.empty()) {
        // The page takes no query of its own that matters for a return; keep none.
      }
      res.status = 303;
      // A request for index.html returns there through ?next=index.html; one for the bare base
      // path carries no next.
      res.set_header("Location", options_.basePath + "signin.html" + (next.empty() ? "" : "?next=" + percentEncode(next)));
      return;
    }
    auto asset = assets::lookup("/index.html");
    if (!asset) {
      refuse(res, 404, "not found");
      return;
    }
    // The list is copied under the ring's lock, because another thread's emit may change the
    // history meanwhile. The markup is then built without holding up events.
    json history = events_.withState([](LiveState& s) {
      json list = json::array();
      for (const json& h : s.history()) list.push_back(h);
      return list;
    });
    // The runtime is a file of its own (no inline script); what it needs of this
    // session comes in meta elements and a data block it reads.
    std::string head = "<meta name=\"corvane-csrf\" content=\"" + htmlAttr(session->csrf) + "\">" +
                       "<meta name=\"corvane-user\" content=\"" + htmlAttr(account->name) + "\">" +
                       "<meta name=\"corvane-admin\" content=\"" + (account->admin ? "1" : "0") + "\">" +
                       "<script type=\"application/json\" id=\"corvane-history\">" + dataBlockText(history) +
                       "</script><link rel=\"stylesheet\" href=\"assets/server.css\">"
                       "<script src=\"corvane-runtime.js\"></script>";
    // Placed right after the head tag, the runtime's script comes ahead of the page's own scripts
    // and runs before them.
    res.set_content(intoHead(asset->bytes, head), asset->mimeType);
    return;
  }
  auto asset = assets::lookup("/" + rel);
  if (!asset) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_content(std::string(asset->bytes), asset->mimeType);
}

void Gateway::signIn(const httplib::Request& req, httplib::Response& res) {
  const ClientFacts facts = client(req);
  const auto now = SignInThrottle::Clock::now();
  // Asked before the body is parsed or a password verified, so a banned address costs little work.
  if (int wait = throttle_.bannedFor(facts.address, now); wait > 0) {
    res.set_header("Retry-After", std::to_string(wait));
    refuse(res, 429, "登录失败次数过多，请稍后再试");
    return;
  }
  // The nesting depth is checked before parsing, so deeply nested input never reaches the parser.
  // Too deep a body becomes null and fails the object test, as a parse error does.
  json body = jsontext::depthWithin(req.body, 8) ? json::parse(req.body, nullptr, false) : json();
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("password") ||
      !body["password"].is_string()) {
    refuse(res, 400, "需要 {\"name\", \"password\"}");
    return;
  }
  const std::string name = body["name"].get<std::string>();
  const std::string password = body["password"].get<std::string>();
  // A missing or non-boolean "remember" counts as false and does not refuse the sign-in.
  const bool remember = body.contains("remember") && body["remember"].is_boolean() && body["remember"].get<bool>();
  auto account = accounts_.verify(name, password);
  // An unknown name and a wrong password get the same answer, so the reply does not tell which
  // names exist.
  if (!account) {
    // The failure counts against the client's address, not the name. The clock is read again
    // because `now` was taken before the password was verified.
    throttle_.failed(facts.address, SignInThrottle::Clock::now());
    log("sign-in failed for " + logSafe(name) + " from " + facts.address);
    refuse(res, 401, "用户名或密码错误");
    return;
  }
  throttle_.succeeded(facts.address);
  // A new id at every sign-in; the one the browser had ends.
  const std::string old = cookieValue(req.get_header_value("Cookie"), kCookie);
  if (!old.empty()) sessions_.end(old);
  // The account's generation is stored with the session; cookieSession compares it at later
  // requests.
  const std::string id = sessions_.begin(account->name, account->generation, remember, std::time(nullptr));
  res.set_header("Set-Cookie", cookie(id, sessions_.cookieSeconds(remember), facts.secure));
  log("signed in: " + logSafe(account->name) + " from " + facts.address);
  // The CSRF value goes back in the body, so the page can send it in X-Corvane-CSRF without asking
  // for the session first.
  answerJson(res, 200, json{{"csrf", SessionStore::csrfFor(id)}, {"name", account->name}, {"admin", account->admin}});
}

void Gateway::signOut(const httplib::Request& req, httplib::Response& res) {
  auto auth = authenticate(req, res, Need::SessionAndCsrf);
  if (!auth) return;
  // A token caller has no session to end, and still gets the answer that clears the cookie.
  if (!auth->sessionId.empty()) sessions_.end(auth->sessionId);
  res.set_header("Set-Cookie", cookie("", -1, client(req).secure));
  answerJson(res, 200, json{{"ok", true}});
}

void Gateway::session(const httplib::Request& req, httplib::Response& res) {
  auto auth = authenticate(req, res, Need::Session);
  if (!auth) return;
  // For a token caller the name reads "token:" plus the token's name, and csrf is empty.
  answerJson(res, 200, json{{"name", auth->caller.name}, {"admin", auth->caller.admin}, {"csrf", auth->csrf}});
}

void Gateway::call(const httplib::Request& req, httplib::Response& res) {
  auto auth = authenticate(req, res, Need::SessionAndCsrf);
  if (!auth) return;
  // The route's pattern limits the name to letters, digits and underscores.
  const std::string name = req.matches[1];
  const size_t first = req.body.find_first_not_of(" \t\r\n");
  // Only the opening bracket and the depth are checked here, as the body goes to the backend as
  // text. A body that starts with a bracket can still be invalid JSON.
  if (first == std::string::npos || req.body[first] != '[' || !jsontext::depthWithin(req.body)) {
    refuse(res, 400, "请求内容须为参数的 JSON 数组");
    return;
  }
  // A batch is announced to every page, so that one opened later can show and stop it.
  json batch;
  if (name == "ProcessFiles") {
    json args = json::parse(req.body, nullptr, false);
    // Arguments that do not parse, or whose first item is no object, give empty options, so the
    // batch is announced with empty directories.
    const json options = args.is_array() && !args.empty() && args[0].is_object() ? args[0] : json::object();
    uint64_t id = 0;
    {
      std::lock_guard lock(logMutex_);
      id = ++nextBatch_;
    }
    // The defaults are JSON values, so value() hands on whatever type the caller sent; a string
    // default would throw on a number.
    batch = json{{"id", id},
                 {"user", auth->caller.name},
                 {"inputDir", options.value("inputDir", json(""))},
                 {"outputDir", options.value("outputDir", json(""))},
                 {"started", std::time(nullptr)}};
    // Sent before the backend runs, because LiveState gives progress to the newest batch it knows
    // and drops it when there is none.
    events_.emit(dumpJson(json{{"event", "batchStarted"}, {"payload", batch}}));
  }
  std::string reply = backend_.call(name, req.body, auth->caller);
  if (!batch.is_null()) {
    // Compares the reply's leading text and does not parse it, so it depends on the backend
    // writing these keys first and without spaces. Any other reply marks the batch as not ok.
    const bool ok = reply.rfind("{\"ok\":true,\"result\":true", 0) == 0;
    events_.emit(dumpJson(json{{"event", "batchEnded"}, {"payload", {{"id", batch["id"]}, {"ok", ok}}}}));
  }
  // The page holds the reply until the event stream has brought this far.
  res.set_header("X-Corvane-Events", std::to_string(events_.lastId()));
  res.set_content(std::move(reply), "application/json; charset=utf-8");
}

void Gateway::events(const httplib::Request& req, httplib::Response& res) {
  auto auth = authenticate(req, res, Need::Session);
  if (!auth) return;
  // The library calls the provider again and again after this method has returned, so the stream's
  // state lives in shared pointers that the lambda copies.
  auto snapshot = std::make_shared<std::string>();
  auto after = std::make_shared<uint64_t>(events_.open(req.get_header_value("Last-Event-ID"), snapshot.get()));
  auto sessionId = std::make_shared<std::string>(auth->sessionId);
  auto greeted = std::make_shared<bool>(false);
  auto lastWrite = std::make_shared<std::chrono::steady_clock::time_point>();
  // Asks a reverse proxy that knows this header to pass events on as they come and not collect
  // them.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider("text/event-stream", [this, after, snapshot, sessionId, greeted, lastWrite](
                                                            size_t, httplib::DataSink& sink) {
    // The first message says where the stream starts (a resumed one has no snapshot).
    if (!*greeted || !snapshot->empty()) {
      // The reconnect delay is sent once per stream. A resumed stream gets an empty object as
      // data, while one that fell behind comes through here again with its new snapshot.
      std::string first = std::string(*greeted ? "" : "retry: 1000\n") + "id: " + std::to_string(*after) +
                          "\ndata: " + (snapshot->empty() ? std::string("{}") : *snapshot) + "\n\n";
      *greeted = true;
      snapshot->clear();
      return sink.write(first.data(), first.size());
    }
    // A busy batch sends many events a second to every page: what comes within
    // kEventGatherMs of the last write goes out with the next one. An event after a
    // quiet moment still goes at once.
    const auto since = std::chrono::steady_clock::now() - *lastWrite;
    if (since < std::chrono::milliseconds(kEventGatherMs)) {
      // With the last write 20 ms ago, this sleeps for the remaining 30 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(kEventGatherMs) - since);
    }
    bool lost = false;
    // Well within the 15 seconds a proxy may wait for a byte.
    std::vector<EventRing::Item> items = events_.next(*after, 10000, &lost);
    // Returning false ends the stream, so stopping the ring also releases the threads waiting
    // here.
    if (events_.stopping()) return false;
    if (lost) {
      // Fallen behind the ring: start over from a fresh picture.
      *after = events_.open("", snapshot.get());
      // Nothing is written in this round; the next one finds the snapshot filled and sends it with
      // its id.
      return true;
    }
    if (items.empty()) {
      // A session that ended (signed out, password changed) keeps no stream open.
      if (!sessionId->empty() && !sessions_.find(*sessionId, std::time(nullptr))) return false;
      // A line starting with a colon is a comment in an event stream: it keeps the connection busy
      // without raising an event on the page.
      static const std::string ping = ": ping\n\n";
      return sink.write(ping.data(), ping.size());
    }
    std::string chunk;
    for (const auto& item : items) {
      // The data must hold no line break, since that would end the field; dumpJson writes breaks
      // inside strings as escapes.
      chunk += "id: " + std::to_string(item.id) + "\ndata: " + item.data + "\n\n";
      *after = item.id;
    }
    *lastWrite = std::chrono::steady_clock::now();
    return sink.write(chunk.data(), chunk.size());
  });
}

void Gateway::install(httplib::Server& server) {
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_timeout(10);
  // One limit for the whole server has to admit the largest route: 200 files of 50 MiB plus 1 MiB,
  // or 10001 MiB. The lower caps are applied in screen.
  server.set_payload_max_length(kUploadBodyBytes);
  // This handler runs ahead of route matching, so the handlers below see only requests that screen
  // let through.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
  const std::string base = regexEscape(options_.basePath);
  server.Post(base + "api/signin", [this](const httplib::Request& req, httplib::Response& res) { signIn(req, res); });
  server.Post(base + "api/signout", [this](const httplib::Request& req, httplib::Response& res) { signOut(req, res); });
  server.Get(base + "api/session", [this](const httplib::Request& req, httplib::Response& res) { session(req, res); });
  server.Post(base + "api/call/([A-Za-z0-9_]+)",
              [this](const httplib::Request& req, httplib::Response& res) { call(req, res); });
  server.Get(base + "api/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
  // The form with a content reader hands the body over in pieces, so an upload is not first
  // gathered whole in memory.
  server.Post(base + "api/upload",
              [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                upload(req, res, reader);
              });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Fills in only answers without a body, such as the library's own for an unknown route; the
    // JSON refusals keep their text.
    if (res.body.empty()) res.set_content("error " + std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
  });
}

}  // namespace corvane::httpcore
