/*
 * Keeps users and script tokens in one JSON file and checks sign-ins against it. Each change takes
 * the store's mutex, reads the file again, edits the lists in memory and writes the whole file
 * back, so edits from another process are picked up first. Password and token checks go through
 * refresh(), which compares the file's time and size with those last seen and reloads on a
 * difference. Methods ending in Locked expect the caller to hold the mutex. Password hashing is
 * slow and limited by a semaphore, so sign-ins and password changes do it outside the mutex.
 */
#include "hosts/httpcore/accounts.h"

#include <fcntl.h>
#include <glib.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <semaphore>

#include "base/files.h"

namespace corvane::httpcore {

namespace {

using nlohmann::json;

// Argon2id at libsodium's interactive limits takes 64 MiB a time: two at once at most,
// so that a flood of sign-ins cannot exhaust memory.
std::counting_semaphore<2> hashing(2);

// Holds one hashing slot for its scope, so each return path gives it back. Code holding a slot
// does not wait for the store's mutex, which is why loadLocked may hash while holding that mutex
// without a deadlock.
struct HashSlot {
  HashSlot() { hashing.acquire(); }
  ~HashSlot() { hashing.release(); }
};

// Gives libsodium's text form, which carries the salt and the limits along with the hash, so
// nothing else needs storing. An empty result means failure, usually too little memory, and
// callers must test for it before saving.
std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES] = {};
  HashSlot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

bool passwordMatches(const std::string& hash, const std::string& password) {
  HashSlot slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The text is 19 characters long, so 32 bytes leave room for the terminator.
std::string nowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Counts UTF-8 characters: every byte that does not continue a sequence.
size_t charCount(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx. For "é", bytes C3 A9, C3 counts and A9 does not,
  // giving 1.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// GLib also rejects a NUL byte inside the given length, so neither names nor passwords can contain
// one.
bool isValidUtf8(std::string_view s) { return g_utf8_validate_len(s.data(), s.size(), nullptr) != 0; }

// The member pointer selects the public record inside an entry (account or info), so one search
// serves both lists. The result is an iterator into the vector and is good only while the mutex is
// held and the list is not reloaded.
template <class Entry, class Record>
auto findNamed(std::vector<Entry>& entries, Record Entry::*record, std::string_view name) {
  return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return (e.*record).name == name; });
}

}  // namespace

bool startSodium() { return sodium_init() >= 0; }

// The buffer has one extra place because sodium_bin2hex writes a terminator: 6 bytes need 13
// places, and dropping the last leaves 12 digits. The raw bytes are wiped before the buffer is
// freed.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  sodium_memzero(raw.data(), raw.size());
  return hex;
}

// No key or salt goes in, so equal secrets give equal digests, which is what lets findToken look
// one up. 32 bytes become 64 digits plus the terminator, hence 65.
std::string secretDigest(std::string_view secret) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

bool writePrivateFile(const std::string& path, std::string_view content, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!makeDirs(folder, error)) return false;
  // The temporary file lies in the target's own folder because rename is atomic only within one
  // file system. The random suffix keeps two writers from using the same name.
  std::string temp = path + ".tmp-" + randomHex(6);
  // O_EXCL refuses a name that already exists, so the content goes only into a file created here.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  const auto fail = [&](const std::string& what) {
    if (error) *error = what + "：" + path + "（" + std::strerror(errno) + "）";
    return false;
  };
  if (fd < 0) return fail("无法写入");
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from the bytes already done; a call
  // interrupted by a signal is simply repeated.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may overwrite errno, and fail() builds its message from it.
      const int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      return fail("无法写入");
    }
    done += static_cast<size_t>(n);
  }
  // The order matters: fchmod sets the exact mode whatever the umask, fsync puts the content on
  // disk, and only then does rename make it visible under the real name. A failure before the
  // rename leaves the old file as it was.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail("无法写入");
  }
  return true;
}

// The limit counts bytes, not characters: 21 Chinese characters of three bytes each make 63 and
// fit, 22 make 66 and do not. Bytes from 0x80 up pass the loop, so non-ASCII names are allowed.
std::string nameProblem(std::string_view name) {
  if (name.empty() || name.size() > 64) return "名称须为 1 到 64 个字节";
  if (!isValidUtf8(name)) return "名称不是有效的 UTF-8 文本";
  for (unsigned char c : name)
    if (c < 0x21 || c == 0x7f || c == '/' || c == '\\' || c == '"' || c == ':')
      return "名称不能含空白、控制字符或 / \\ \" :";
  return {};
}

// The minimum counts characters and the maximum counts bytes, so ten Chinese characters (30 bytes)
// are long enough.
std::string passwordProblem(std::string_view password) {
  if (!isValidUtf8(password)) return "密码不是有效的 UTF-8 文本";
  if (charCount(password) < kMinPasswordChars) return "密码至少需要 " + std::to_string(kMinPasswordChars) + " 个字符";
  if (password.size() > kMaxPasswordBytes) return "密码过长";
  return {};
}

AccountStore::AccountStore(std::string path) : path_(std::move(path)) {}

bool AccountStore::load(std::string* error) {
  std::lock_guard lock(mutex_);
  return loadLocked(error);
}

// The caller holds the mutex. Entries are built in local lists and moved in at the end, so a
// failed read leaves the users, tokens and file stamp of the last good one.
bool AccountStore::loadLocked(std::string* error) {
  // An unknown name is checked against this, so that it takes as long as a wrong password.
  if (dummyHash_.empty()) dummyHash_ = hashPassword(randomHex(16));
  // Taken before the read on purpose: if the file is replaced in between, the older stamp no
  // longer matches and the next refresh reads it again.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // Only a missing file means an empty store. Another failure, such as a denied permission, must
    // not, or the next save would write the file without its accounts.
    if (errno != ENOENT) {
      if (error) *error = "无法读取用户文件：" + path_ + "（" + std::strerror(errno) + "）";
      return false;
    }
    users_.clear();
    tokens_.clear();
    seen_ = {};
    // -1 marks the file as absent; refresh relies on it.
    seenSize_ = -1;
    return true;
  }
  std::string text;
  if (!readWholeFile(path_, text, error, size_t{16} << 20)) return false;
  // With exceptions turned off, broken text gives a discarded value, which fails the object test
  // below.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) {
    if (error) *error = "用户文件已损坏：" + path_;
    return false;
  }
  std::vector<UserEntry> users;
  std::vector<TokenEntry> tokens;
  // A name and a hash or digest are required; the other fields have defaults. One bad entry throws
  // and rejects the whole file, so a later save cannot silently drop it.
  try {
    for (const json& u : doc.value("users", json::array())) {
      UserEntry e;
      e.account.name = u.at("name").get<std::string>();
      e.account.admin = u.value("admin", false);
      e.account.generation = u.value("generation", uint64_t{0});
      e.hash = u.at("hash").get<std::string>();
      users.push_back(std::move(e));
    }
    for (const json& t : doc.value("tokens", json::array())) {
      TokenEntry e;
      e.info.name = t.at("name").get<std::string>();
      e.info.admin = t.value("admin", false);
      e.info.created = t.value("created", std::string());
      e.digest = t.at("digest").get<std::string>();
      tokens.push_back(std::move(e));
    }
  } catch (const json::exception&) {
    if (error) *error = "用户文件已损坏：" + path_;
    return false;
  }
  users_ = std::move(users);
  tokens_ = std::move(tokens);
  seen_ = st.st_mtim;
  seenSize_ = st.st_size;
  return true;
}

void AccountStore::refresh() {
  std::lock_guard lock(mutex_);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  // Still absent, as at the last load: nothing to do. If the file has vanished since, loadLocked
  // empties the lists.
  if (!exists && seenSize_ < 0) return;
  if (exists && st.st_mtim.tv_sec == seen_.tv_sec && st.st_mtim.tv_nsec == seen_.tv_nsec && st.st_size == seenSize_)
    return;
  std::string ignored;
  loadLocked(&ignored);  // a file broken half-way keeps what was read before
}

// The caller holds the mutex and has already changed the lists.
bool AccountStore::saveLocked(std::string* error) {
  json doc{{"users", json::array()}, {"tokens", json::array()}};
  for (const UserEntry& e : users_)
    doc["users"].push_back(
        {{"name", e.account.name}, {"admin", e.account.admin}, {"generation", e.account.generation}, {"hash", e.hash}});
  for (const TokenEntry& e : tokens_)
    doc["tokens"].push_back(
        {{"name", e.info.name}, {"admin", e.info.admin}, {"created", e.info.created}, {"digest", e.digest}});
  if (!writePrivateFile(path_, doc.dump(2) + "\n", error)) return false;
  struct stat st {};
  // Remembers the stamp of our own write, so that the next refresh does not take it for someone
  // else's change.
  if (::stat(path_.c_str(), &st) == 0) {
    seen_ = st.st_mtim;
    seenSize_ = st.st_size;
  }
  return true;
}

bool AccountStore::addUser(const std::string& name, const std::string& password, bool admin, std::string* error) {
  std::string problem = nameProblem(name);
  if (problem.empty()) problem = passwordProblem(password);
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  // Hashed before taking the mutex, so other requests are not held up meanwhile. An empty result
  // is reported further down, after the check for an existing name.
  std::string hash = hashPassword(password);
  std::lock_guard lock(mutex_);
  // Reading again before the change keeps edits made by another process, since the save replaces
  // the whole file.
  if (!loadLocked(error)) return false;
  if (findNamed(users_, &UserEntry::account, name) != users_.end()) {
    if (error) *error = "用户已存在：" + name;
    return false;
  }
  if (hash.empty()) {
    if (error) *error = "无法计算密码散列（内存不足？）";
    return false;
  }
  // Generations start at 1; an entry in the file without one counts as 0.
  users_.push_back({Account{name, admin, 1}, hash});
  return saveLocked(error);
}

bool AccountStore::setPassword(const std::string& name, const std::string& password, std::string* error) {
  std::string problem = passwordProblem(password);
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  std::string hash = hashPassword(password);
  std::lock_guard lock(mutex_);
  if (!loadLocked(error)) return false;
  auto it = findNamed(users_, &UserEntry::account, name);
  if (it == users_.end()) {
    if (error) *error = "没有这个用户：" + name;
    return false;
  }
  if (hash.empty()) {
    if (error) *error = "无法计算密码散列（内存不足？）";
    return false;
  }
  it->hash = hash;
  // The new generation is saved together with the new hash, so sessions tied to the old number end
  // with the old password.
  ++it->account.generation;
  return saveLocked(error);
}

// `entries` refers to users_ or tokens_ itself, so it shows the reloaded content after loadLocked;
// the search must therefore come after the reload.
template <class Entry, class Record>
bool AccountStore::removeNamed(std::vector<Entry>& entries, Record Entry::*record, const std::string& name,
                               std::string_view missing, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!loadLocked(error)) return false;
  auto it = findNamed(entries, record, name);
  if (it == entries.end()) {
    if (error) *error = std::string(missing) + name;
    return false;
  }
  entries.erase(it);
  return saveLocked(error);
}

// Copies only the public records, so hashes and digests stay inside the store.
template <class Entry, class Record>
std::vector<Record> AccountStore::records(const std::vector<Entry>& entries, Record Entry::*record) {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  for (const Entry& e : entries) out.push_back(e.*record);
  return out;
}

bool AccountStore::removeUser(const std::string& name, std::string* error) {
  return removeNamed(users_, &UserEntry::account, name, "没有这个用户：", error);
}

std::vector<Account> AccountStore::users() { return records(users_, &UserEntry::account); }

// Answers from memory without looking at the file, as user() does; call refresh() first where
// outside edits matter.
bool AccountStore::hasUsers() {
  std::lock_guard lock(mutex_);
  return !users_.empty();
}

std::optional<Account> AccountStore::user(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = findNamed(users_, &UserEntry::account, name);
  if (it == users_.end()) return std::nullopt;
  return it->account;
}

std::optional<Account> AccountStore::verify(const std::string& name, const std::string& password) {
  refresh();
  std::string hash;
  std::optional<Account> account;
  {
    std::lock_guard lock(mutex_);
    // Starts with the dummy hash, and a matching name replaces it. The copies let the slow check
    // run after the mutex is released.
    hash = dummyHash_;
    for (const UserEntry& e : users_)
      if (e.account.name == name) {
        hash = e.hash;
        account = e.account;
      }
  }
  // The hash runs whether or not the name exists, outside the lock: it takes a while.
  const bool matches = passwordMatches(hash, password);
  // Both conditions are needed: without an account, the match was made against the dummy hash.
  if (!account || !matches) return std::nullopt;
  if (crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    std::string fresh = hashPassword(password);
    // The mutex was free during hashing, so the entry is replaced only if it still has the hash
    // that was checked; a password changed meanwhile wins. The generation stays, as the password
    // is the same, and a failed save does not fail the sign-in.
    std::lock_guard lock(mutex_);
    for (UserEntry& e : users_)
      if (e.account.name == name && e.hash == hash && !fresh.empty()) {
        e.hash = fresh;
        std::string ignored;
        saveLocked(&ignored);
      }
  }
  return account;
}

std::optional<std::string> AccountStore::addToken(const std::string& name, bool admin, std::string* error) {
  std::string problem = nameProblem(name);
  if (!problem.empty()) {
    if (error) *error = problem;
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  if (!loadLocked(error)) return std::nullopt;
  if (findNamed(tokens_, &TokenEntry::info, name) != tokens_.end()) {
    if (error) *error = "令牌已存在：" + name;
    return std::nullopt;
  }
  // 32 random bytes give 64 hex digits, the length findToken insists on.
  std::string token = randomHex(32);
  tokens_.push_back({TokenInfo{name, admin, nowText()}, secretDigest(token)});
  // The token is handed out only once its digest is on disk.
  if (!saveLocked(error)) return std::nullopt;
  return token;
}

bool AccountStore::removeToken(const std::string& name, std::string* error) {
  return removeNamed(tokens_, &TokenEntry::info, name, "没有这个令牌：", error);
}

std::vector<TokenInfo> AccountStore::tokens() { return records(tokens_, &TokenEntry::info); }

std::optional<TokenInfo> AccountStore::findToken(std::string_view token) {
  // Anything but 64 characters cannot be a token from addToken, so it costs neither a look at the
  // file nor a digest.
  if (token.size() != 64) return std::nullopt;
  refresh();
  const std::string digest = secretDigest(token);
  std::lock_guard lock(mutex_);
  // The loop runs through the whole list even after a match, and each digest is compared in
  // constant time, so timing does not show which entry matched. The shorter length bounds the
  // comparison, and the size test then rejects a cut-off digest from the file.
  std::optional<TokenInfo> found;
  for (const TokenEntry& e : tokens_)
    if (sodium_memcmp(e.digest.data(), digest.data(), std::min(e.digest.size(), digest.size())) == 0 &&
        e.digest.size() == digest.size())
      found = e.info;
  return found;
}

}  // namespace corvane::httpcore
