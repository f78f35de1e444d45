/*
 * Numbers events, keeps the latest of them for streams to read, and folds the same events into a
 * picture of running batches. A message enters through emit, which updates the picture and the
 * ring under one lock. A stream calls open once for its starting id, then next repeatedly with the
 * last id it has seen. When next reports a gap, the stream goes back to open for a snapshot.
 * LiveState has no lock of its own and relies on the ring's mutex.
 */
#include "hosts/httpcore/eventring.h"

#include <chrono>

namespace corvane::httpcore {

using nlohmann::json;

namespace {

// Zero stands for "no pair", so callers treat only numbers above zero as a pair; a payload that is
// no object, or a "pair" that is no integer, gives 0 too.
int64_t pairOf(const json& payload) {
  if (!payload.is_object()) return 0;
  auto it = payload.find("pair");
  return it != payload.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

}  // namespace

void LiveState::fold(const std::string& message) {
  // Reset before the early returns, so a message that is skipped or malformed reports no change.
  historyChanged_ = false;
  // Every event passes here: parsing is the price of a snapshot, paid only for the few
  // kinds it shows.
  static const char* const kShown[] = {"\"log\"", "\"progress\"", "\"batchProgress\"", "\"history\"",
                                       "\"batchStarted\"", "\"batchEnded\""};
  // The event name has to lie within the first 40 bytes. It does in a message dumped by
  // nlohmann::json, which sorts keys and so puts "event" ahead of "payload". A chance match costs
  // one parse, since the exact name is compared below.
  const std::string_view head(message.data(), std::min<size_t>(message.size(), 40));
  bool shown = false;
  for (const char* k : kShown)
    if (head.find(k) != std::string_view::npos) shown = true;
  if (!shown) return;
  json m = json::parse(message, nullptr, false);
  if (!m.is_object() || !m.contains("event") || !m["event"].is_string()) return;
  const std::string event = m["event"].get<std::string>();
  const json& payload = m.contains("payload") ? m["payload"] : json(nullptr);
  if (event == "log") {
    log_.push_back(payload);
    if (log_.size() > kLogLines) log_.pop_front();
  } else if (event == "history") {
    history_.push_front(payload);
    if (history_.size() > kHistory) history_.pop_back();
    historyChanged_ = true;
  } else if (event == "batchStarted") {
    batches_.push_back(Batch{payload, nullptr, {}, nullptr});
  } else if (event == "batchEnded") {
    // Batches are matched by id, not by position, so overlapping ones may end in either order.
    const json id = payload.is_object() ? payload.value("id", json(nullptr)) : json(nullptr);
    std::erase_if(batches_, [&](const Batch& b) { return b.info.value("id", json(nullptr)) == id; });
  } else if (!batches_.empty()) {
    // Progress carries no batch of its own; with several at once it goes to the newest.
    Batch& b = batches_.back();
    if (event == "batchProgress") {
      b.count = payload;
      // The pairs no longer running lose their rows.
      if (payload.is_object() && payload.contains("running")) {
        // With running pairs 3 and 5 and rows for 2 and 3, row 2 goes, row 3 keeps its progress
        // and row 5 starts at 0 percent.
        std::map<int64_t, json> kept;
        const json& running = payload["running"];
        if (running.is_array())
          for (const json& r : running) {
            int64_t n = pairOf(r);
            // A pair number above zero proves that r is an object, which value() needs.
            if (n > 0) kept[n] = b.pairs.count(n) ? b.pairs[n] : json{{"pair", n}, {"file", r.value("file", "")}, {"pct", 0}};
          }
        b.pairs = std::move(kept);
      }
    } else if (event == "progress") {
      int64_t n = pairOf(payload);
      if (n > 0)
        b.pairs[n] = payload;
      else
        b.progress = payload;
    }
  }
}

json LiveState::snapshot() const {
  json batches = json::array();
  for (const Batch& b : batches_) {
    json pairs = json::array();
    for (const auto& [n, p] : b.pairs) pairs.push_back(p);
    batches.push_back({{"info", b.info}, {"count", b.count}, {"pairs", pairs}, {"progress", b.progress}});
  }
  json log = json::array();
  for (const json& l : log_) log.push_back(l);
  return json{{"batches", batches}, {"log", log}};
}

void EventRing::emit(std::string data) {
  std::lock_guard lock(mutex_);
  // Folding and numbering share one lock, so a snapshot sent with lastId_ holds the effect of
  // exactly the events up to that id.
  state_.fold(data);
  items_.push_back({++lastId_, std::move(data)});
  while (items_.size() > kKeep) items_.pop_front();
  cv_.notify_all();
}

// The caller must hold mutex_, as open does; locking it again here would deadlock.
std::string EventRing::snapshotLocked() const {
  return json{{"event", "snapshot"}, {"payload", state_.snapshot()}}.dump(-1, ' ', false,
                                                                           json::error_handler_t::replace);
}

uint64_t EventRing::open(const std::string& lastEventId, std::string* snapshot) {
  std::lock_guard lock(mutex_);
  // At most 19 digits are accepted, the longest number that fits 64 bits whatever its digits, so
  // stoull cannot throw.
  if (!lastEventId.empty() && lastEventId.size() < 20 &&
      lastEventId.find_first_not_of("0123456789") == std::string::npos) {
    const uint64_t id = std::stoull(lastEventId);
    // If the ring holds 501 to 1500, id 500 can resume because 501 is next, while 499 needs a
    // snapshot. An id above lastId_, perhaps from before a restart, gets a snapshot too.
    const uint64_t oldest = items_.empty() ? lastId_ + 1 : items_.front().id;
    // Everything after `id` is still here.
    if (id <= lastId_ && id + 1 >= oldest) return id;
  }
  *snapshot = snapshotLocked();
  return lastId_;
}

std::vector<EventRing::Item> EventRing::next(uint64_t after, int waitMs, bool* lost) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so events already past `after` return at once. A
  // timeout or a stop can end the wait with an empty result.
  cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return stopping_ || lastId_ > after; });
  std::vector<Item> out;
  *lost = !items_.empty() && items_.front().id > after + 1;
  if (*lost) return out;
  for (const Item& item : items_)
    if (item.id > after) out.push_back(item);
  return out;
}

uint64_t EventRing::lastId() {
  std::lock_guard lock(mutex_);
  return lastId_;
}

void EventRing::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
}

bool EventRing::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace corvane::httpcore
