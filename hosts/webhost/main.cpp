// corvane-webhost: serves the embedded page and the bridge to a real browser on
// 127.0.0.1, for page tests. Every request must carry the token printed at start; calls
// and test requests carry it in the X-Corvane-Token header.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "hosts/bridge.h"
#include "hosts/assets/assets.h"
#include "app/dispatcher.h"
#include "app/pathgate.h"
#include "app/records.h"
#include "base/jsontext.h"
#include "hosts/httpcore/listener.h"
#include "hosts/webhost/webhost.h"

namespace {

using corvane::json;
using namespace corvane::webhost;

const char* const kCookie = "corvane_token";

std::string makeToken() {
  std::random_device random;
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token += digits[random() % 16];
  return token;
}

void answerJson(httplib::Response& res, const json& value, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(corvane::toJsonText(value), "application/json; charset=utf-8");
}

void answerError(httplib::Response& res, int status, const std::string& why) {
  answerJson(res, json{{"ok", false}, {"error", why}}, status);
}

// A body nested too deep for the recursive parts of the JSON library reads as no JSON.
json parseBody(const httplib::Request& req) {
  if (!corvane::jsontext::depthWithin(req.body)) return json(json::value_t::discarded);
  return json::parse(req.body, nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  // --page-dialogs: the page opens its own picker instead of asking for native dialogs.
  // --root DIR (repeatable): every call is confined to these folders, as the server
  // confines its calls.
  bool pageDialogs = false;
  corvane::PathRootsConfig roots;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--page-dialogs") {
      pageDialogs = true;
    } else if (arg == "--root" && i + 1 < argc) {
      roots.roots.emplace_back(argv[++i]);
    } else {
      std::cerr << "Usage: corvane-webhost [--page-dialogs] [--root DIR]...\n";
      return 2;
    }
  }
  // Without roots no jail, as in the desktop window.
  static corvane::CallRights rights = corvane::unconfinedRights();
  if (!roots.roots.empty()) {
    std::string error;
    auto gate = corvane::PathGate::make(roots, &error);
    if (!gate) {
      std::cerr << error << "\n";
      return 1;
    }
    rights.gate = std::make_shared<const corvane::PathGate>(std::move(*gate));
  }

  const sigset_t stopSignals = corvane::httpcore::blockStopSignals();

  static corvane::App app;
  static EventHub hub;
  static TestContext context(hub);
  static corvane::Dispatcher dispatcher(app, corvane::bridgeOperations(), context);
  const std::string token = makeToken();

  static corvane::httpcore::Server server;
  server.new_task_queue = [] { return new corvane::httpcore::ThreadPerConnection; };

  // Everything outside "/__" is the page; its document gets the runtime ahead of its own scripts.
  const std::string runtime = corvane::assets::httpRuntime(token, pageDialogs);
  auto servePage = [&runtime](const httplib::Request& req, httplib::Response& res) {
    auto asset = corvane::assets::lookup(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    if (asset->mimeType.rfind("text/html", 0) == 0)
      res.set_content(corvane::assets::injectScript(asset->bytes, runtime), asset->mimeType);
    else
      res.set_content(std::string(asset->bytes), asset->mimeType);
  };

  // Timeouts so that a stalled client cannot hold a thread and a socket for ever (the
  // request head has a deadline of its own); the event stream writes a ping every ten
  // seconds, well within the write timeout.
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_timeout(10);
  server.set_payload_max_length(kMaxBodyBytes);

  static int port = 0;
  // Runs before any body is read, so a refused request costs nothing.
  server.set_pre_routing_handler([&token, &servePage](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts;
    facts.method = req.method;
    facts.path = req.path;
    facts.host = req.get_header_value("Host");
    facts.origin = req.get_header_value("Origin");
    facts.headerToken = req.get_header_value("X-Corvane-Token");
    facts.cookieToken = cookieValue(req.get_header_value("Cookie"), kCookie);
    facts.queryToken = req.get_param_value("token");
    facts.contentEncoding = req.get_header_value("Content-Encoding");
    facts.contentLength = req.get_header_value("Content-Length");
    facts.transferEncoding = req.get_header_value("Transfer-Encoding");
    Refusal refusal = checkRequest(facts, token, port);
    if (refusal.status != 0) {
      res.status = refusal.status;
      res.set_header("Connection", "close");
      res.set_content(refusal.why + "\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (sameToken(facts.queryToken, token))
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    if ((req.method == "GET" || req.method == "HEAD") && req.path.rfind("/__", 0) != 0) {
      servePage(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Each connection has a thread of its own, which is the call's worker.
  server.Post("/__corvane/call", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    std::string reply = dispatcher.answer(req.body, rights);
    // The events the call emitted travel on the event stream; the page holds the reply
    // until the stream has brought them, as one channel would.
    dispatcher.waitDelivered();
    res.set_header("X-Corvane-Events", std::to_string(hub.lastId()));
    res.set_content(std::move(reply), "application/json; charset=utf-8");
  });

  server.Post("/__corvane/openURL", [&](const httplib::Request& req, httplib::Response& res) {
    json body = parseBody(req);
    if (!body.is_object() || !body.contains("url") || !body["url"].is_string())
      return answerError(res, 400, "openURL needs a url");
    context.openURL(body["url"].get<std::string>());
    answerJson(res, json{{"ok", true}});
  });

  server.Get("/__corvane/events", [&](const httplib::Request& req, httplib::Response& res) {
    auto after = std::make_shared<uint64_t>(hub.startAfter(req.get_header_value("Last-Event-ID")));
    auto greeted = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [after, greeted](size_t, httplib::DataSink& sink) {
      if (!*greeted) {
        *greeted = true;
        // Says where the stream starts, so that the page waits for no event from before.
        std::string hello = "retry: 1000\nid: " + std::to_string(*after) + "\ndata: {}\n\n";
        return sink.write(hello.data(), hello.size());
      }
      std::vector<EventHub::Item> items = hub.next(*after, 10000);
      if (hub.stopping()) return false;
      if (items.empty()) {
        std::string ping = ": ping\n\n";
        return sink.write(ping.data(), ping.size());
      }
      for (const auto& item : items) {
        std::string chunk = "id: " + std::to_string(item.id) + "\ndata: " + item.data + "\n\n";
        if (!sink.write(chunk.data(), chunk.size())) return false;
        *after = item.id;
        hub.markSent(item.id);
      }
      return true;
    });
  });

  server.Post("/__test/dialogs", [&](const httplib::Request& req, httplib::Response& res) {
    json body = parseBody(req);
    std::vector<std::string> answers;
    if (!body.is_array()) return answerError(res, 400, "expected a JSON array of strings");
    for (const json& item : body) {
      if (!item.is_string()) return answerError(res, 400, "expected a JSON array of strings");
      answers.push_back(item.get<std::string>());
    }
    context.queueAnswers(answers);
    answerJson(res, json{{"ok", true}});
  });

  server.Get("/__test/opened",
             [&](const httplib::Request&, httplib::Response& res) { answerJson(res, json(context.opened())); });

  server.Post("/__test/emit", [&](const httplib::Request& req, httplib::Response& res) {
    json body = parseBody(req);
    if (!body.is_object() || !body.contains("event") || !body["event"].is_string())
      return answerError(res, 400, "expected {\"event\": NAME, \"payload\": VALUE}");
    context.emitEvent(body["event"].get<std::string>(), body.contains("payload") ? body["payload"] : json(nullptr));
    answerJson(res, json{{"ok", true}});
  });

  port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "Error: cannot listen on 127.0.0.1\n";
    return 1;
  }
  std::thread listener([] { server.listen_after_bind(); });
  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  hub.stop();
  server.stop();
  listener.join();
  std::fflush(nullptr);
  // Calls may still be running on their own threads; end without tearing down under them.
  std::_Exit(0);
}
