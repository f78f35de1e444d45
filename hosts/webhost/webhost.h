#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dispatcher.h"

namespace corvane::webhost {

// Events in emission order, kept for subscribers that connect or reconnect late. A
// new subscriber starts after the last event any subscriber was sent, so events
// emitted before the page connected still reach it.
class EventHub {
 public:
  struct Item {
    uint64_t id;
    std::string data;
  };

  void emit(std::string data);
  // Where a new subscriber starts; `lastEventId` is the SSE Last-Event-ID header.
  uint64_t startAfter(const std::string& lastEventId);
  // Waits up to `waitMs` for events after `after`; returns them (possibly none).
  std::vector<Item> next(uint64_t after, int waitMs);
  void markSent(uint64_t id);
  // The id of the newest event.
  uint64_t lastId();
  void stop();
  bool stopping();

 private:
  static constexpr size_t kKeep = 20000;
  // The replay buffer is bounded in bytes too: a few huge events must not hold memory.
  static constexpr size_t kKeepBytes = size_t{32} << 20;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  size_t bytes_ = 0;
  uint64_t lastId_ = 0;
  uint64_t sent_ = 0;
  bool stopping_ = false;
};

// The browser host's transport: messages go to the event stream, dialogs answer from
// a queue filled by the tests, and addresses and folders to open are recorded instead
// of opened.
class TestContext : public BridgeTransport {
 public:
  explicit TestContext(EventHub& hub) : hub_(hub) {}

  void deliver(const std::vector<std::string>& messages) override;
  std::string openFileDialog(const std::string& title, const DialogFilter& filter,
                             const std::string& startIn = {}) override;
  std::string openDirectoryDialog(const std::string& title, const std::string& startIn = {}) override;
  std::string saveFileDialog(const std::string& title, const DialogFilter& filter, const std::string& proposedName,
                             const std::string& startIn = {}) override;
  void openFolder(const std::string& path) override;
  void openURL(const std::string& url) override;
  void notify(const std::string& summary) override;

  void queueAnswers(const std::vector<std::string>& answers);
  std::vector<std::string> opened();

 private:
  std::string nextAnswer();

  EventHub& hub_;
  std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<std::string> opened_;
};

// What the request guard looks at.
struct RequestFacts {
  std::string method;
  std::string path;
  std::string host;             // Host header
  std::string origin;           // Origin header, empty when absent
  std::string headerToken;      // X-Corvane-Token header
  std::string cookieToken;      // the token cookie
  std::string queryToken;       // ?token=
  std::string contentEncoding;  // Content-Encoding header
  std::string contentLength;    // Content-Length header, empty when absent
  std::string transferEncoding; // Transfer-Encoding header
};

// Largest request body the host reads.
inline constexpr size_t kMaxBodyBytes = size_t{64} << 20;

// Requests that change state: they need the token in the header, which a page of
// another origin cannot set without the host's consent.
bool changesState(const std::string& method, const std::string& path);

// Why a request is refused: an HTTP status and a reason; status 0 lets it through.
struct Refusal {
  int status = 0;
  std::string why;
};
// The host serves only itself: Host must be 127.0.0.1:PORT or localhost:PORT, an
// Origin must be the host's own, bodies are plain, of a declared length (the HTTP
// library does not bound chunked bodies) and at most kMaxBodyBytes, and the
// token must come in the header for state-changing requests (the cookie and the query
// serve page and event-stream loads only).
Refusal checkRequest(const RequestFacts& request, const std::string& token, int port);

// Value of one cookie in a Cookie header, or empty text.
std::string cookieValue(const std::string& header, const std::string& name);
// Compares in time independent of where the texts differ.
bool sameToken(const std::string& a, const std::string& b);

}  // namespace corvane::webhost
