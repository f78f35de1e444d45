#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may sign in: users with Argon2id password hashes, and tokens for scripts, kept
// in one file of mode 0600 that is replaced whole on every change.
namespace corvane::httpcore {

// Fewest characters a password has.
inline constexpr size_t kMinPasswordChars = 10;
inline constexpr size_t kMaxPasswordBytes = 1024;

struct Account {
  std::string name;
  bool admin = false;
  // Grows with every password change; a session made before it no longer counts.
  uint64_t generation = 0;
};

struct TokenInfo {
  std::string name;
  bool admin = false;
  std::string created;  // local date and time
};

// Starts libsodium; false when it cannot (no random source).
bool startSodium();
// `bytes` random bytes from libsodium as lower-case hex.
std::string randomHex(size_t bytes);
// BLAKE2b-256 of a high-entropy secret, as hex: what is kept of session ids and tokens.
std::string secretDigest(std::string_view secret);

// Writes the file all or nothing with mode 0600: a fresh file beside it, flushed, renamed.
bool writePrivateFile(const std::string& path, std::string_view content, std::string* error);

// A Chinese reason when the name cannot be a user's or token's name, else empty text.
std::string nameProblem(std::string_view name);
// A Chinese reason when the password is too short or too long, else empty text.
std::string passwordProblem(std::string_view password);

class AccountStore {
 public:
  explicit AccountStore(std::string path);

  // Reads the file (a missing file is no users). False with a Chinese reason.
  bool load(std::string* error);
  // Reads the file again when it changed since it was read (another process edited it).
  void refresh();

  bool addUser(const std::string& name, const std::string& password, bool admin, std::string* error);
  bool setPassword(const std::string& name, const std::string& password, std::string* error);
  bool removeUser(const std::string& name, std::string* error);
  std::vector<Account> users();
  bool hasUsers();
  std::optional<Account> user(const std::string& name);

  // Checks a password; an unknown name costs the same time as a wrong password. A hash
  // made with weaker limits than today's is replaced.
  std::optional<Account> verify(const std::string& name, const std::string& password);

  // A new token for scripts, answered once in the clear; only its digest is kept.
  std::optional<std::string> addToken(const std::string& name, bool admin, std::string* error);
  bool removeToken(const std::string& name, std::string* error);
  std::vector<TokenInfo> tokens();
  std::optional<TokenInfo> findToken(std::string_view token);

  const std::string& path() const { return path_; }

 private:
  struct UserEntry {
    Account account;
    std::string hash;
  };
  struct TokenEntry {
    TokenInfo info;
    std::string digest;
  };
  bool loadLocked(std::string* error);
  bool saveLocked(std::string* error);
  // Users and tokens alike: a public record that holds the name, and a secret beside it.
  template <class Entry, class Record>
  bool removeNamed(std::vector<Entry>& entries, Record Entry::*record, const std::string& name,
                   std::string_view missing, std::string* error);
  template <class Entry, class Record>
  std::vector<Record> records(const std::vector<Entry>& entries, Record Entry::*record);

  std::string path_;
  std::mutex mutex_;
  std::vector<UserEntry> users_;
  std::vector<TokenEntry> tokens_;
  struct timespec seen_ {};
  off_t seenSize_ = -1;
  std::string dummyHash_;
};

}  // namespace corvane::httpcore
