#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"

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
  void stop();
  bool stopping();

 private:
  static constexpr size_t kKeep = 20000;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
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
  std::string openFileDialog(const std::string& title, const DialogFilter& filter) override;
  std::string openDirectoryDialog(const std::string& title) override;
  std::string saveFileDialog(const std::string& title, const DialogFilter& filter,
                             const std::string& proposedName) override;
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

// Value of one cookie in a Cookie header, or empty text.
std::string cookieValue(const std::string& header, const std::string& name);
// Compares in time independent of where the texts differ.
bool sameToken(const std::string& a, const std::string& b);

}  // namespace corvane::webhost
