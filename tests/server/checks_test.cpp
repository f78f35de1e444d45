// The request checks, the event ring, the session and account stores, each as a table of cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "hosts/httpcore/accounts.h"
#include "hosts/httpcore/checks.h"
#include "hosts/httpcore/eventring.h"
#include "hosts/httpcore/gateway.h"
#include "hosts/httpcore/sessions.h"
#include "hosts/httpcore/throttle.h"

namespace corvane::httpcore {
namespace {

TEST(HostPolicy, AllowsOnlyItsOwnNames) {
  HostPolicy policy;
  policy.allow("192.168.1.5");
  policy.allow("nas.local");
  // The port, letter case and a trailing dot do not matter, but the name must match as a whole:
  // nas.local. passes and nas.local.evil.example does not. Loopback names and addresses pass
  // without having been added, including all of 127.x.x.x and the IPv4 form written as IPv6.
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8731", true},      {"localhost:1", true},       {"[::1]:8731", true},
      {"127.8.9.10", true},          {"NAS.local:443", true},     {"nas.local.", true},
      {"192.168.1.5:8731", true},    {"192.168.1.6:8731", false}, {"nas.local.evil.example", false},
      {"evil.example:8731", false},  {"", false},                 {"localhost.evil.example", false},
      {"[::ffff:127.0.0.1]", true},  {"[fe80::1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.allows(c.host), c.allowed) << c.host;
}

TEST(ProxyPolicy, ReadsForwardedForFromTheRight) {
  ProxyPolicy proxies;
  std::string bad;
  ASSERT_TRUE(proxies.trust({"10.0.0.1", "172.16.0.0/12", "::1"}, &bad));
  // An IPv4 prefix has at most 32 bits, so /33 is refused and the faulty entry is handed back for
  // the message.
  EXPECT_FALSE(ProxyPolicy().trust({"10.0.0.0/33"}, &bad));
  EXPECT_EQ(bad, "10.0.0.0/33");
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* proto;
    bool tls;
    const char* address;
    bool secure;
    bool ignored;
  } cases[] = {
      {"203.0.113.9", "", "", false, "203.0.113.9", false, false},
      {"203.0.113.9", "1.2.3.4", "https", false, "203.0.113.9", false, true},  // untrusted peer
      {"10.0.0.1", "1.2.3.4", "https", false, "1.2.3.4", true, false},
      {"10.0.0.1", "6.6.6.6, 1.2.3.4, 172.20.0.3", "http", false, "1.2.3.4", false, false},  // spoofed left part
      {"10.0.0.1", "1.2.3.4, garbage", "", true, "10.0.0.1", true, false},
      {"::1", "2001:db8::5", "https,http", false, "2001:db8::5", false, false},
      {"10.0.0.1", "172.16.0.1, 10.0.0.1", "", false, "172.16.0.1", false, false},  // only proxies: the last one
  };
  for (const Case& c : cases) {
    ClientFacts f = proxies.resolve(c.peer, c.forwardedFor, c.proto, c.tls);
    EXPECT_EQ(f.address, c.address) << c.forwardedFor;
    EXPECT_EQ(f.secure, c.secure) << c.forwardedFor;
    EXPECT_EQ(f.forwardedIgnored, c.ignored) << c.forwardedFor;
  }
}

TEST(CrossSite, OriginThenFetchSite) {
  // A present Origin decides alone and must match scheme, host and port, so evil.example is
  // cross-site even beside "same-origin". Without it the fetch-site value decides, and "same-site"
  // counts as cross because another host may share the site. A request with neither header passes.
  struct Case {
    const char* origin;
    const char* site;
    bool secure;
    bool cross;
  } cases[] = {
      {"http://nas.local:8731", "", false, false},  {"https://nas.local:8731", "", false, true},
      {"https://nas.local:8731", "", true, false},  {"http://evil.example", "same-origin", false, true},
      {"null", "", false, true},                    {"", "cross-site", false, true},
      {"", "same-site", false, true},               {"", "same-origin", false, false},
      {"", "none", false, false},                   {"", "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crossSite(c.origin, c.site, c.secure, "nas.local:8731"), c.cross) << c.origin << " " << c.site;
}

TEST(Upload, NamesAndKinds) {
  // Both slash styles separate folders and only the last part is kept. Control characters are
  // dropped, and spaces and dots are trimmed at both ends, so ".." becomes empty, which means that
  // no usable name is left.
  struct Case {
    const char* given;
    const char* clean;
  } names[] = {
      {"a.ass", "a.ass"},   {"../x.ass", "x.ass"},       {"C:\\dir\\y.srt", "y.srt"}, {"..", ""},
      {"a\nb.srt", "ab.srt"}, {" spaced .ass. ", "spaced .ass"}, {"/", ""},         {"名称.ass", "名称.ass"},
  };
  for (const Case& c : names) EXPECT_EQ(cleanUploadName(c.given), c.clean) << c.given;
  EXPECT_EQ(uploadKind("x.ASS"), UploadKind::Subtitle);
  EXPECT_EQ(uploadKind("f.otf"), UploadKind::Font);
  EXPECT_EQ(uploadKind("v.mkv"), UploadKind::Video);
  EXPECT_EQ(uploadKind("run.sh"), UploadKind::Other);
}

// The payload is inserted as it stands and must already be JSON; the name is not escaped.
std::string event(const std::string& name, const std::string& payload) {
  return "{\"event\":\"" + name + "\",\"payload\":" + payload + "}";
}

TEST(EventRing, ResumesOrStartsOverWithASnapshot) {
  EventRing ring;
  ring.emit(event("batchStarted", R"({"id":1,"inputDir":"/m"})"));
  ring.emit(event("progress", R"({"pair":1,"file":"a.mkv","pct":40})"));
  ring.emit(event("log", R"({"msg":"hello"})"));
  std::string snapshot;
  // Ids start at 1, so three events give 3. An empty last id asks for a snapshot, and the returned
  // id is where reading goes on after it.
  EXPECT_EQ(ring.open("", &snapshot), 3u);
  auto snap = nlohmann::json::parse(snapshot)["payload"];
  ASSERT_EQ(snap["batches"].size(), 1u);
  EXPECT_EQ(snap["batches"][0]["pairs"][0]["pct"], 40);
  EXPECT_EQ(snap["log"][0]["msg"], "hello");

  snapshot.clear();
  EXPECT_EQ(ring.open("1", &snapshot), 1u);  // still in the ring: no snapshot
  EXPECT_TRUE(snapshot.empty());
  // This pushes the event after id 1 out of the ring, so a client that saw only id 1 can no longer
  // resume without a gap.
  for (size_t i = 0; i < EventRing::kKeep + 5; ++i) ring.emit(event("tick", std::to_string(i)));
  EXPECT_EQ(ring.open("1", &snapshot), ring.lastId());  // fell behind: a fresh snapshot
  EXPECT_FALSE(snapshot.empty());
  bool lost = false;
  EXPECT_TRUE(ring.next(2, 0, &lost).empty());
  EXPECT_TRUE(lost);
  // Reading starts after the given id, so two below the last id yields two events.
  auto items = ring.next(ring.lastId() - 2, 0, &lost);
  EXPECT_FALSE(lost);
  EXPECT_EQ(items.size(), 2u);

  ring.emit(event("batchEnded", R"({"id":1,"ok":true})"));
  // The snapshot is cleared before reuse so that text from an earlier call cannot satisfy the
  // check.
  snapshot.clear();
  ring.open("", &snapshot);
  EXPECT_TRUE(nlohmann::json::parse(snapshot)["payload"]["batches"].empty());
}

TEST(Sessions, LimitsExpiryAndDisk) {
  ASSERT_TRUE(startSodium());
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/corvane-sessions-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/sessions.json";
  // Times are passed in, so expiry is tested with a fixed start and no waiting.
  const std::time_t t0 = 1'700'000'000;
  std::vector<std::string> ids;
  {
    SessionStore store(file, 24);
    // One session more than the limit, begun a second apart, so ids[0] is clearly the oldest and
    // is the one dropped. The session at index 3 alone is begun with the keep-signed-in flag.
    for (size_t i = 0; i < kMaxSessionsPerUser + 1; ++i) ids.push_back(store.begin("ann", 1, i == 3, t0 + i));
    EXPECT_FALSE(store.find(ids[0], t0 + 100)) << "the oldest of 26 ended";
    EXPECT_TRUE(store.find(ids[1], t0 + 100));
  }
  SessionStore again(file, 24);  // a restart keeps everyone signed in
  ASSERT_TRUE(again.load(nullptr));
  auto s = again.find(ids[2], t0 + 200);
  ASSERT_TRUE(s);
  // The value is computed from the session id, so it comes out the same after a restart.
  EXPECT_EQ(s->csrf, SessionStore::csrfFor(ids[2]));
  // The store was given 24 hours, and 25 pass after the last lookup. That ends ids[2], while the
  // flagged ids[3] goes on.
  EXPECT_FALSE(again.find(ids[2], t0 + 200 + 25 * 3600)) << "idle for a day";
  EXPECT_TRUE(again.find(ids[3], t0 + 200 + 25 * 3600)) << "kept signed in";
  std::string text;
  ASSERT_TRUE(readWholeFile(file, text));
  for (const std::string& id : ids) EXPECT_EQ(text.find(id), std::string::npos) << "ids never reach the disk";
  // The file must be readable and writable by its owner and by nobody else.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(dir);
}

TEST(Accounts, UsersAndTokensByName) {
  ASSERT_TRUE(startSodium());
  char dir[] = "/tmp/corvane-accounts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/users.json";
  const auto names = [](const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.name);
    return out;
  };
  AccountStore store(file);
  // No file exists yet, and loading still succeeds with an empty store.
  ASSERT_TRUE(store.load(nullptr));
  std::string error;
  ASSERT_TRUE(store.addUser("alice", "alice-password", true, &error)) << error;
  ASSERT_TRUE(store.addUser("bob", "bob-password", false, &error)) << error;
  const auto token = store.addToken("cron", false, &error);
  ASSERT_TRUE(token) << error;
  EXPECT_FALSE(store.addUser("alice", "another-password", false, &error));
  // A token name can be used once, even when the flag differs.
  EXPECT_FALSE(store.addToken("cron", true, &error));
  EXPECT_FALSE(store.setPassword("zed", "zed-password", &error));
  ASSERT_TRUE(store.setPassword("bob", "bob-password-2", &error)) << error;
  // Generation goes from 1 to 2 with the password change, which tells old sign-ins from new ones.
  EXPECT_EQ(store.user("bob")->generation, 2u);
  EXPECT_FALSE(store.user("zed"));
  EXPECT_FALSE(store.removeUser("zed", &error));
  EXPECT_FALSE(store.removeToken("zed", &error));
  ASSERT_TRUE(store.removeUser("alice", &error)) << error;
  EXPECT_EQ(names(store.users()), std::vector<std::string>{"bob"});
  EXPECT_EQ(names(store.tokens()), std::vector<std::string>{"cron"});

  AccountStore other(file);  // another process reading the same file
  ASSERT_TRUE(other.load(nullptr));
  EXPECT_EQ(names(other.users()), std::vector<std::string>{"bob"});
  ASSERT_TRUE(other.findToken(*token));
  EXPECT_EQ(other.findToken(*token)->name, "cron");
  ASSERT_TRUE(other.removeToken("cron", &error)) << error;
  // The removal went through the other store and this one was not loaded again by the test, so the
  // lookup itself has to notice the changed file.
  EXPECT_FALSE(store.findToken(*token)) << "a removed token no longer signs in";
  EXPECT_TRUE(store.tokens().empty());
  std::filesystem::remove_all(dir);
}

TEST(SignInThrottle, BansAfterFiveFailures) {
  SignInThrottle throttle;
  auto t = SignInThrottle::Clock::now();
  // Failures at minutes 0 to 3 make four, one short of a ban.
  for (int i = 0; i < 4; ++i) throttle.failed("a", t + std::chrono::minutes(i));
  EXPECT_EQ(throttle.bannedFor("a", t + std::chrono::minutes(4)), 0);
  // At minute 20 the newest of those is 17 minutes old, so the count is back to one. Four more at
  // minute 21 make five within the window.
  throttle.failed("a", t + std::chrono::minutes(20));  // the first ones are older than 15 minutes
  EXPECT_EQ(throttle.bannedFor("a", t + std::chrono::minutes(20)), 0);
  for (int i = 0; i < 4; ++i) throttle.failed("a", t + std::chrono::minutes(21));
  // More than 840 seconds remain right after the fifth failure, and 16 minutes later the ban is
  // over. Another key is not affected.
  EXPECT_GT(throttle.bannedFor("a", t + std::chrono::minutes(21)), 14 * 60);
  EXPECT_EQ(throttle.bannedFor("b", t + std::chrono::minutes(21)), 0);
  EXPECT_EQ(throttle.bannedFor("a", t + std::chrono::minutes(37)), 0);
}

}  // namespace
}  // namespace corvane::httpcore
