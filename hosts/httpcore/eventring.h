#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Events for every signed-in page: a ring of the latest, numbered, and a picture of
// what is running that a page gets when it connects or has fallen too far behind.
namespace corvane::httpcore {

// What is running, folded from the events as they pass: batches (from their start to
// their end), each running pair's latest progress, the batch's latest count, and the
// last log lines. History is kept too, one list for the server.
class LiveState {
 public:
  static constexpr size_t kLogLines = 200;
  static constexpr size_t kHistory = 100;

  // Folds one event message ({"event":NAME,"payload":...}).
  void fold(const std::string& message);
  // The snapshot's payload.
  nlohmann::json snapshot() const;
  const std::deque<nlohmann::json>& history() const { return history_; }
  void setHistory(std::deque<nlohmann::json> history) { history_ = std::move(history); }
  // True when the last fold changed the history.
  bool historyChanged() const { return historyChanged_; }

 private:
  struct Batch {
    nlohmann::json info;
    nlohmann::json count;                 // the last batchProgress
    std::map<int64_t, nlohmann::json> pairs;  // the last progress of each running pair
    nlohmann::json progress;              // the last progress without a pair
  };
  std::vector<Batch> batches_;
  std::deque<nlohmann::json> log_;
  std::deque<nlohmann::json> history_;
  bool historyChanged_ = false;
};

class EventRing {
 public:
  static constexpr size_t kKeep = 1000;

  struct Item {
    uint64_t id;
    std::string data;
  };

  void emit(std::string data);
  // Where a stream starts: with Last-Event-ID still in the ring, right after it;
  // otherwise with a snapshot (its message in *snapshot, numbered with the newest id).
  uint64_t open(const std::string& lastEventId, std::string* snapshot);
  // Waits up to waitMs for events after `after`. *lost is set when the ring has moved
  // past `after` meanwhile (the stream must start over with a snapshot).
  std::vector<Item> next(uint64_t after, int waitMs, bool* lost);
  uint64_t lastId();
  void stop();
  bool stopping();

  // The state the snapshot shows; read and changed under the ring's lock.
  template <typename Fn>
  auto withState(Fn fn) {
    std::lock_guard lock(mutex_);
    return fn(state_);
  }

 private:
  std::string snapshotLocked() const;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  uint64_t lastId_ = 0;
  bool stopping_ = false;
  LiveState state_;
};

}  // namespace corvane::httpcore
