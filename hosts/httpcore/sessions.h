#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Signed-in browsers. The cookie holds 256 random bits; the store keeps only their
// digest, on disk, so a restart keeps everyone signed in.
namespace corvane::httpcore {

inline constexpr size_t kMaxSessionsPerUser = 25;
inline constexpr int kRememberHours = 30 * 24;

struct Session {
  std::string user;
  uint64_t generation = 0;  // the user's password generation when it began
  bool remember = false;
  std::string csrf;         // derived from the id, never stored
};

class SessionStore {
 public:
  SessionStore(std::string path, int idleHours);

  // Reads the file (a missing file is no sessions). False with a Chinese reason.
  bool load(std::string* error);

  // A new session; answers its id for the cookie. The user's oldest sessions end
  // when there would be more than kMaxSessionsPerUser.
  std::string begin(const std::string& user, uint64_t generation, bool remember, std::time_t now);
  // The live session with this id; each use moves its idle expiry on.
  std::optional<Session> find(const std::string& id, std::time_t now);
  void end(const std::string& id);
  // Ends every session of the user (sign-in elsewhere refused after a password change).
  void endUser(const std::string& user);
  // How long the cookie of a session lives in the browser, in seconds; 0 for a browser session.
  int cookieSeconds(bool remember) const { return remember ? kRememberHours * 3600 : 0; }

  // The CSRF token of a session id.
  static std::string csrfFor(const std::string& id);

 private:
  struct Entry {
    std::string digest;
    std::string user;
    uint64_t generation = 0;
    bool remember = false;
    std::time_t created = 0;
    std::time_t seen = 0;
    std::time_t saved = 0;  // `seen` as last written to disk
  };
  bool expired(const Entry& e, std::time_t now) const;
  void saveLocked();

  std::string path_;
  int idleHours_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace corvane::httpcore
