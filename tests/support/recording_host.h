/*
 * Stands in for a real host: each call from the backend is appended to a list in memory, and a
 * test reads the lists back afterwards. One mutex covers all three lists, and the readers hand out
 * copies made under it, so a test can look while another thread is still sending. Entries stay in
 * arrival order until clear() empties every list at once, which lets one test check several phases
 * apart.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace corvane::testing {

// A host that records what the backend sends, for assertions.
class RecordingHost : public HostContext {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void emitEvent(const std::string& name, const nlohmann::json& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, payload});
  }
  void openFolder(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(path);
  }
  void openURL(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(url);
  }
  void notify(const std::string& summary) override {
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.push_back(summary);
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The messages of every "log" event, as "level: msg".
  std::vector<std::string> logLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      // Both keys must be there and hold strings: e is const, so [] cannot add a missing key, and
      // get throws on another type.
      if (e.name == "log")
        out.push_back(e.payload["level"].get<std::string>() + ": " + e.payload["msg"].get<std::string>());
    }
    return out;
  }
  std::vector<std::string> opened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  std::vector<std::string> notifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    opened_.clear();
    notifications_.clear();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  // Folders and URLs together, in the order they were asked for.
  std::vector<std::string> opened_;
  std::vector<std::string> notifications_;
};

}  // namespace corvane::testing
