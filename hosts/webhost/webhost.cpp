/*
 * Holds the browser host's event queue, its transport without a desktop, and the check a request
 * must pass. Messages delivered by a call get rising ids in the hub; a stream asks where to start,
 * takes what is newer, writes it and marks it sent, which moves the start of later subscribers.
 * Hub and transport each guard their state with their own mutex, so request threads can share
 * them.
 */
#include "hosts/webhost/webhost.h"

#include <chrono>

#include "hosts/assets/assets.h"
#include "app/records.h"

namespace corvane::webhost {

void EventHub::emit(std::string data) {
  std::lock_guard lock(mutex_);
  bytes_ += data.size();
  items_.push_back({++lastId_, std::move(data)});
  // The newest event stays even when it alone exceeds kKeepBytes; otherwise a subscriber would be
  // woken for an event it could not fetch.
  while (items_.size() > 1 && (items_.size() > kKeep || bytes_ > kKeepBytes)) {
    bytes_ -= items_.front().data.size();
    items_.pop_front();
  }
  cv_.notify_all();
}

uint64_t EventHub::startAfter(const std::string& lastEventId) {
  std::lock_guard lock(mutex_);
  if (!lastEventId.empty()) {
    try {
      uint64_t id = std::stoull(lastEventId);
      // An id above lastId_ was not given out by this hub, so it falls through to sent_, as does
      // text that is no number. With lastId_ at 8, "5" resumes with event 6.
      if (id <= lastId_) return id;
    } catch (const std::exception&) {
    }
  }
  return sent_;
}

std::vector<EventHub::Item> EventHub::next(uint64_t after, int waitMs) {
  std::unique_lock lock(mutex_);
  // Newer events or stop() end the wait early. An empty result means a timeout or a stop, and
  // stopping() tells which. A subscriber that fell behind what emit() keeps goes on from the
  // oldest kept event.
  cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return stopping_ || lastId_ > after; });
  std::vector<Item> out;
  for (const Item& item : items_)
    if (item.id > after) out.push_back(item);
  return out;
}

void EventHub::markSent(uint64_t id) {
  std::lock_guard lock(mutex_);
  // Streams at different positions may report in any order, so the mark only rises.
  if (id > sent_) sent_ = id;
}

void EventHub::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
}

bool EventHub::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

uint64_t EventHub::lastId() {
  std::lock_guard lock(mutex_);
  return lastId_;
}

void TestContext::deliver(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) hub_.emit(message);
}

std::string TestContext::nextAnswer() {
  std::lock_guard lock(mutex_);
  // The three dialogs draw from this one queue, so answers must be queued in the order the dialogs
  // open; with none left a dialog returns empty text.
  if (answers_.empty()) return {};
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string TestContext::openFileDialog(const std::string&, const DialogFilter&, const std::string&) {
  return nextAnswer();
}
std::string TestContext::openDirectoryDialog(const std::string&, const std::string&) { return nextAnswer(); }
std::string TestContext::saveFileDialog(const std::string&, const DialogFilter&, const std::string&,
                                        const std::string&) {
  return nextAnswer();
}

void TestContext::openFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path);
}

void TestContext::openURL(const std::string& url) {
  if (!assets::isBrowserAddress(url)) return;
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
}

void TestContext::notify(const std::string&) {}

void TestContext::queueAnswers(const std::vector<std::string>& answers) {
  std::lock_guard lock(mutex_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<std::string> TestContext::opened() {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    size_t first = part.find_first_not_of(' ');
    if (first != std::string::npos) {
      part = part.substr(first);
      size_t eq = part.find('=');
      // The split is at the first '=' and leading spaces are gone by now, so "a=1; b=x=y" gives
      // "x=y" for b. The first cookie of that name wins.
      if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    }
    pos = end + 1;
  }
  return {};
}

bool changesState(const std::string& method, const std::string& path) {
  if (method != "GET" && method != "HEAD") return true;
  return path == "/__corvane/call" || path == "/__corvane/openURL" || path.rfind("/__test/", 0) == 0;
}

Refusal checkRequest(const RequestFacts& request, const std::string& token, int port) {
  const std::string portText = ":" + std::to_string(port);
  // Another name for the loopback address is how DNS rebinding would reach the host.
  if (request.host != "127.0.0.1" + portText && request.host != "localhost" + portText) {
    return {403, "unexpected Host"};
  }
  // The Origin must match the Host actually sent, so a page loaded from localhost is refused when
  // it calls 127.0.0.1.
  if (!request.origin.empty() && request.origin != "http://" + request.host) return {403, "foreign Origin"};
  if (!request.contentEncoding.empty() && request.contentEncoding != "identity") {
    return {415, "compressed bodies are not accepted"};
  }
  if (!request.transferEncoding.empty()) return {411, "a body needs a Content-Length"};
  if (!request.contentLength.empty()) {
    const std::string& text = request.contentLength;
    // Nineteen digits stay below 2^64, so std::stoull cannot overflow and throw.
    if (text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
      return {400, "bad Content-Length"};
    }
    if (std::stoull(text) > kMaxBodyBytes) return {413, "body too large"};
  }
  if (changesState(request.method, request.path)) {
    if (!sameToken(request.headerToken, token)) return {403, "forbidden"};
    return {};
  }
  if (sameToken(request.headerToken, token) || sameToken(request.cookieToken, token) ||
      sameToken(request.queryToken, token)) {
    return {};
  }
  return {403, "forbidden"};
}

bool sameToken(const std::string& a, const std::string& b) {
  // Empty text never matches, so an absent header, cookie or parameter does not count as a token.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace corvane::webhost
