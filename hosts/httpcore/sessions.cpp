/*
 * Keeps the signed-in sessions in memory and mirrors them to one JSON file. begin hands out a
 * random id and stores its digest, find turns an id from a cookie back into a session, and end and
 * endUser remove entries. One mutex guards the list, and changes go to disk through saveLocked,
 * except that a mere use is written only now and then. load is meant to run first, since it
 * replaces whatever the list holds.
 */
#include "hosts/httpcore/sessions.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "hosts/httpcore/accounts.h"

namespace corvane::httpcore {

namespace {

using nlohmann::json;

// How far a session's last use may run ahead of the copy on disk: a restart can cut
// that much off an idle expiry, and the file is not rewritten on every request.
constexpr std::time_t kSeenSlack = 300;

}  // namespace

SessionStore::SessionStore(std::string path, int idleHours) : path_(std::move(path)), idleHours_(idleHours) {}

std::string SessionStore::csrfFor(const std::string& id) {
  // Keyed by the id itself: nobody without the cookie can work it out.
  unsigned char out[32];
  static const char label[] = "corvane csrf";
  // The id serves as the hash key, cut to 64 bytes, the longest key crypto_generichash takes. The
  // same id always gives the same token, so nothing needs storing; changing the label would change
  // the token of every live session.
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(label), sizeof label - 1,
                     reinterpret_cast<const unsigned char*>(id.data()), std::min<size_t>(id.size(), 64));
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

bool SessionStore::load(std::string* error) {
  std::lock_guard lock(mutex_);
  entries_.clear();
  std::string text;
  // Only a file that does not exist counts as an empty store; other access errors go on to the
  // read, where they can be reported.
  if (::access(path_.c_str(), F_OK) != 0 && errno == ENOENT) return true;
  if (!readWholeFile(path_, text, error, size_t{64} << 20)) return false;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return true;  // a broken file signs everyone out, no more
  try {
    for (const json& s : doc.value("sessions", json::array())) {
      Entry e;
      e.digest = s.at("digest").get<std::string>();
      e.user = s.at("user").get<std::string>();
      e.generation = s.value("generation", uint64_t{0});
      e.remember = s.value("remember", false);
      e.created = s.value("created", std::time_t{0});
      // A missing "seen" becomes 0, which makes the entry expire at its first lookup. saved starts
      // equal because memory and disk agree here.
      e.seen = e.saved = s.value("seen", std::time_t{0});
      entries_.push_back(std::move(e));
    }
  } catch (const json::exception&) {
    // One entry without a digest or user, or with a wrong type, drops the entries already read as
    // well.
    entries_.clear();
  }
  return true;
}

bool SessionStore::expired(const Entry& e, std::time_t now) const {
  const std::time_t idle = static_cast<std::time_t>(e.remember ? kRememberHours : idleHours_) * 3600;
  // Only the last use counts, not the age. With idleHours_ at 12 the limit is 43200 s: a session
  // unused for exactly that long still lives, one second more ends it.
  return now - e.seen > idle;
}

// The caller must hold mutex_. The whole list is rewritten, so every entry's saved moves up; a
// failed write is only logged and the sessions in memory go on.
void SessionStore::saveLocked() {
  json doc{{"sessions", json::array()}};
  for (Entry& e : entries_) {
    doc["sessions"].push_back({{"digest", e.digest}, {"user", e.user}, {"generation", e.generation},
                               {"remember", e.remember}, {"created", e.created}, {"seen", e.seen}});
    e.saved = e.seen;
  }
  std::string error;
  if (!writePrivateFile(path_, doc.dump() + "\n", &error)) std::cerr << "corvane-server: " << error << std::endl;
}

std::string SessionStore::begin(const std::string& user, uint64_t generation, bool remember, std::time_t now) {
  std::string id = randomHex(32);
  std::lock_guard lock(mutex_);
  // Expired entries go first, so that they don't count towards the user's limit.
  std::erase_if(entries_, [&](const Entry& e) { return expired(e, now); });
  // The user's oldest sessions make room.
  for (;;) {
    auto oldest = entries_.end();
    size_t count = 0;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->user != user) continue;
      ++count;
      if (oldest == entries_.end() || it->created < oldest->created) oldest = it;
    }
    // With 25 sessions the one created first is erased, leaving 24 and room for the new one. It
    // loops because a loaded file may hold more. The limit must stay at least 1, or erase would be
    // reached with no session found.
    if (count < kMaxSessionsPerUser) break;
    entries_.erase(oldest);
  }
  Entry e;
  e.digest = secretDigest(id);
  e.user = user;
  e.generation = generation;
  e.remember = remember;
  e.created = now;
  e.seen = now;
  entries_.push_back(std::move(e));
  saveLocked();
  return id;
}

std::optional<Session> SessionStore::find(const std::string& id, std::time_t now) {
  // begin's 32 random bytes are 64 hex digits, so any other length can be refused without hashing.
  if (id.size() != 64) return std::nullopt;
  const std::string digest = secretDigest(id);
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // sodium_memcmp needs equal lengths, and a digest loaded from the file may have any, so the
    // size is compared first. The comparison takes the same time wherever the digests differ.
    if (it->digest.size() != digest.size() || sodium_memcmp(it->digest.data(), digest.data(), digest.size()) != 0)
      continue;
    if (expired(*it, now)) {
      entries_.erase(it);
      saveLocked();
      return std::nullopt;
    }
    it->seen = now;
    // A copy, usable after the lock is released. The generation is handed over unchecked;
    // comparing it with the account's is the caller's task.
    Session s{it->user, it->generation, it->remember, csrfFor(id)};
    // If the last write recorded 1000, a use at 1300 stays in memory and one at 1301 rewrites the
    // file.
    if (now - it->saved > kSeenSlack) saveLocked();
    return s;
  }
  return std::nullopt;
}

void SessionStore::end(const std::string& id) {
  const std::string digest = secretDigest(id);
  std::lock_guard lock(mutex_);
  if (std::erase_if(entries_, [&](const Entry& e) { return e.digest == digest; }) > 0) saveLocked();
}

void SessionStore::endUser(const std::string& user) {
  std::lock_guard lock(mutex_);
  if (std::erase_if(entries_, [&](const Entry& e) { return e.user == user; }) > 0) saveLocked();
}

}  // namespace corvane::httpcore
