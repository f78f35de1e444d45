// Rules of the window shell and the hosts that need no display.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "hosts/assets/assets.h"
#include "hosts/webhost/webhost.h"
#include "hosts/desktop/droprule.h"

namespace fs = std::filesystem;
using namespace corvane;

// Every test gets a fresh tree of two folders and two files, removed again afterwards.
class DropRule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("corvane-drop-" + std::to_string(::getpid()));
    fs::create_directories(root / "first dir");
    fs::create_directories(root / "second");
    std::ofstream(root / "movie.mkv") << "x";
    std::ofstream(root / "notes.srt") << "x";
  }
  void TearDown() override { fs::remove_all(root); }
  // Only builds the path and does not ask whether it exists, so p("gone") can stand for something
  // that vanished.
  std::string p(const char* name) { return (root / name).string(); }
  fs::path root;
};

TEST_F(DropRule, FirstFolderWinsFilesAndVanishedPathsArePassedOver) {
  struct Case {
    std::vector<std::string> dropped;
    std::optional<std::string> folder;
  };
  // The order of the drop decides, not the names: with "second" ahead of "first dir", "second"
  // wins. Files, missing paths and empty texts are passed over, and a drop with no folder left
  // gives no value.
  const Case cases[] = {
      {{p("movie.mkv"), p("first dir"), p("second")}, p("first dir")},
      {{p("movie.mkv"), p("notes.srt")}, std::nullopt},
      {{p("gone"), p("second")}, p("second")},
      {{p("second"), p("first dir")}, p("second")},
      {{}, std::nullopt},
      {{"", p("second")}, p("second")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gtkshell::firstFolder(c.dropped), c.folder) << ::testing::PrintToString(c.dropped);
}

TEST_F(DropRule, UriListBecomesLocalPathsOnly) {
  // Escapes are decoded, so %20 becomes a space and %E4%B8%AD the single character 中. The web
  // address and the plain text are left out without disturbing the others, and the .srt file need
  // not exist.
  std::vector<std::string> uris = {"file://" + p("first%20dir"), "https://example.invalid/a",
                                   "file:///tmp/%E4%B8%AD.srt", "not a uri"};
  EXPECT_EQ(gtkshell::pathsFromUris(uris), (std::vector<std::string>{p("first dir"), "/tmp/中.srt"}));
}

TEST(DialogPatterns, MatchRegardlessOfCase) {
  // Each letter becomes a set of its two cases, while the star and the dot stay as they are.
  EXPECT_EQ(gtkshell::anyCasePattern("*.mkv"), "*.[mM][kK][vV]");
  // Semicolons separate the patterns, and the space before the last one is not part of it.
  EXPECT_EQ(gtkshell::anyCasePatterns("*.srt;*.ass; *.ssa"),
            (std::vector<std::string>{"*.[sS][rR][tT]", "*.[aA][sS][sS]", "*.[sS][sS][aA]"}));
  // An empty text gives no patterns at all, not one empty pattern.
  EXPECT_TRUE(gtkshell::anyCasePatterns("").empty());
}

TEST(PageAssets, DocumentAndTextTypesCarryUtf8) {
  auto root = assets::lookup("/");
  // The query and the fragment play no part in the lookup, so this finds the same bytes as "/".
  auto index = assets::lookup("/index.html?x=1#top");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->bytes, index->bytes);
  EXPECT_EQ(root->mimeType, "text/html; charset=utf-8");
  EXPECT_NE(root->bytes.find("<html"), std::string_view::npos);

  struct Case {
    const char* name;
    const char* type;
  };
  // The extension is compared without regard to case, so .CSS counts as css. The font is binary
  // and carries no charset, and a name without an extension gets the general binary type.
  const Case types[] = {{"a.js", "text/javascript; charset=utf-8"},
                        {"/assets/x.CSS", "text/css; charset=utf-8"},
                        {"logo.svg", "image/svg+xml; charset=utf-8"},
                        {"f.woff2", "font/woff2"},
                        {"noext", "application/octet-stream"}};
  for (const Case& c : types) EXPECT_EQ(assets::mimeTypeFor(c.name), c.type) << c.name;
}

TEST(PageAssets, EveryFileOfThePageIsServedAndNothingElse) {
  const fs::path pageDir = fs::path(CORVANE_SOURCE_DIR) / "page";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(pageDir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Lookup names begin with a slash and use forward slashes, which generic_string gives on every
    // platform.
    std::string rel = "/" + fs::relative(entry.path(), pageDir).generic_string();
    auto asset = assets::lookup(rel);
    ASSERT_TRUE(asset) << rel;
    EXPECT_EQ(asset->bytes.size(), entry.file_size()) << rel;
  }
  // Without this, an empty page folder would let the loop pass without checking anything.
  EXPECT_GE(files, 1);
  // Names have to match exactly. "/assets/../index.html" would lead to a real file once resolved,
  // yet it is refused, and so are a doubled slash, a missing first slash and a bare folder.
  for (const char* bad : {"/../CMakeLists.txt", "/assets/../index.html", "/./index.html", "//index.html", "index.html",
                          "/assets/", "/missing.js"})
    EXPECT_FALSE(assets::lookup(bad)) << bad;
}

TEST(Runtime, InjectedRightAfterHeadBeforeAnyOtherScript) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // The head tag is found in any case and with attributes, and the script goes right behind its
  // closing bracket. "<header>" must not be taken for it; with no head at all, the script goes to
  // the very start.
  const Case cases[] = {
      {"<!doctype html><html><head><script src=a.js></script></head>",
       "<!doctype html><html><head><script>R</script><script src=a.js></script></head>"},
      {"<HTML><HEAD lang=x><title>t</title>", "<HTML><HEAD lang=x><script>R</script><title>t</title>"},
      {"<header>no head</header>", "<script>R</script><header>no head</header>"},
  };
  for (const Case& c : cases) EXPECT_EQ(assets::injectScript(c.html, "R"), c.expected);
  // A closing script tag inside the code would end the element early. Written as <\/script> it
  // still means the same within a script string.
  EXPECT_EQ(assets::injectScript("<head>", "a</script>b"), "<head><script>a<\\/script>b</script>");
}

TEST(Runtime, BothHostsShareTheInterface) {
  for (const std::string& script : {assets::webkitRuntime(), assets::httpRuntime("abc123")}) {
    for (const char* piece : {"window, \"corvane\"", "call(name, ...args)", "on(event, handler)", "openURL(url)"})
      EXPECT_NE(script.find(piece), std::string::npos) << piece;
  }
  // The token appears in the script as a quoted string.
  EXPECT_NE(assets::httpRuntime("abc123").find("\"abc123\""), std::string::npos);
  // A quote inside the token must not appear as it is, since it would end that string.
  EXPECT_EQ(assets::httpRuntime("a\"b").find("a\"b"), std::string::npos);
}

TEST(Runtime, OnlyWebAddressesGoToTheBrowser) {
  // The scheme is compared without regard to case, and mail addresses count as well.
  for (const char* ok : {"https://example.invalid/", "HTTP://x", "mailto:a@b"})
    EXPECT_TRUE(assets::isBrowserAddress(ok));
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "", "corvane://app/"})
    EXPECT_FALSE(assets::isBrowserAddress(bad)) << bad;
}

TEST(WebHost, TokenFromCookieHeader) {
  EXPECT_EQ(webhost::cookieValue("a=1; corvane_token=abc; b=2", "corvane_token"), "abc");
  // The whole cookie name has to match; this one merely ends with the wanted name.
  EXPECT_EQ(webhost::cookieValue("xcorvane_token=abc", "corvane_token"), "");
  EXPECT_EQ(webhost::cookieValue("", "corvane_token"), "");
  EXPECT_TRUE(webhost::sameToken("abc", "abc"));
  EXPECT_FALSE(webhost::sameToken("abc", "abd"));
  // Two empty tokens do not count as equal, so a request without a token cannot match an empty
  // one.
  EXPECT_FALSE(webhost::sameToken("", ""));
}

TEST(WebHost, EventsKeepOrderAndReachALateSubscriberOnce) {
  webhost::EventHub hub;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) hub.emit(std::to_string(i));
  });
  worker.join();
  // Nothing has been marked as sent yet, so a new subscriber starts ahead of the first event and
  // gets all 100.
  uint64_t after = hub.startAfter("");
  std::vector<std::string> got;
  while (got.size() < 100) {
    // One call may return several events or only some of them, so `after` moves along with each
    // item and the next call goes on from there.
    for (const auto& item : hub.next(after, 1000)) {
      got.push_back(item.data);
      after = item.id;
      hub.markSent(item.id);
    }
  }
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], std::to_string(i));
  // A page loaded later starts after what was already sent; a reconnect resumes.
  EXPECT_EQ(hub.startAfter(""), after);
  // A reconnecting page names the last event it got and resumes behind it, even though later ones
  // were already sent.
  EXPECT_EQ(hub.startAfter("50"), 50u);
  // An id that cannot be read is treated like none at all.
  EXPECT_EQ(hub.startAfter("junk"), after);
}

TEST(WebHost, DialogAnswersComeFromTheQueue) {
  webhost::EventHub hub;
  webhost::TestContext context(hub);
  // The answers are used up in order, whatever kind of dialog asks. Once the queue is empty a
  // dialog answers with empty text, as a cancelled one does.
  context.queueAnswers({"/a", "/b"});
  EXPECT_EQ(context.openDirectoryDialog("t"), "/a");
  EXPECT_EQ(context.saveFileDialog("t", DialogFilter{}, "x.srt"), "/b");
  EXPECT_EQ(context.openFileDialog("t", DialogFilter{}), "");
}

TEST(WebHost, RequestGuardServesOnlyItsOwnOriginWithTheHeaderToken) {
  const std::string token(32, 'a');
  const std::string other(32, 'b');
  // The same number is written out in the host and origin texts below, so they have to change
  // together.
  const int port = 4242;
  // A request that passes as it stands. Each case changes it only where its name says, so the
  // status can be traced to that change.
  auto base = [&] {
    webhost::RequestFacts r;
    r.method = "POST";
    r.path = "/__corvane/call";
    r.host = "127.0.0.1:4242";
    r.headerToken = token;
    return r;
  };
  struct Case {
    const char* what;
    std::function<void(webhost::RequestFacts&)> change;
    // 0 means the request is let through; other values are the HTTP status of the refusal.
    int status;
  };
  // A POST needs the token in its header. The cookie or the query is enough only for GET requests
  // to the page, with the query also tried for the events, and not for the test paths. The size
  // limit is inclusive: exactly kMaxBodyBytes passes and one byte more gives 413, while a length
  // that is not a usable number gives 400.
  const Case cases[] = {
      {"plain call", [](auto&) {}, 0},
      {"own origin", [](auto& r) { r.origin = "http://127.0.0.1:4242"; }, 0},
      {"localhost", [](auto& r) { r.host = "localhost:4242", r.origin = "http://localhost:4242"; }, 0},
      {"foreign origin", [](auto& r) { r.origin = "http://evil.invalid"; }, 403},
      {"null origin", [](auto& r) { r.origin = "null"; }, 403},
      {"other port origin", [](auto& r) { r.origin = "http://127.0.0.1:4243"; }, 403},
      {"https origin", [](auto& r) { r.origin = "https://127.0.0.1:4242"; }, 403},
      {"rebound host", [](auto& r) { r.host = "evil.invalid:4242"; }, 403},
      {"host without port", [](auto& r) { r.host = "127.0.0.1"; }, 403},
      {"host of other port", [](auto& r) { r.host = "127.0.0.1:80"; }, 403},
      {"no host", [](auto& r) { r.host = ""; }, 403},
      {"cookie only", [&](auto& r) { r.headerToken.clear(), r.cookieToken = token; }, 403},
      {"query only", [&](auto& r) { r.headerToken.clear(), r.queryToken = token; }, 403},
      {"wrong header", [&](auto& r) { r.headerToken = other; }, 403},
      {"openURL by cookie", [&](auto& r) { r.path = "/__corvane/openURL", r.headerToken.clear(), r.cookieToken = token; }, 403},
      {"test emit by query", [&](auto& r) { r.path = "/__test/emit", r.headerToken.clear(), r.queryToken = token; }, 403},
      {"test GET by cookie", [&](auto& r) { r.method = "GET", r.path = "/__test/opened", r.headerToken.clear(), r.cookieToken = token; }, 403},
      {"page POST by cookie", [&](auto& r) { r.path = "/", r.headerToken.clear(), r.cookieToken = token; }, 403},
      {"gzip body", [](auto& r) { r.contentEncoding = "gzip"; }, 415},
      {"deflate body", [](auto& r) { r.contentEncoding = "deflate"; }, 415},
      {"identity body", [](auto& r) { r.contentEncoding = "identity"; }, 0},
      {"largest body", [](auto& r) { r.contentLength = std::to_string(webhost::kMaxBodyBytes); }, 0},
      {"oversized body", [](auto& r) { r.contentLength = std::to_string(webhost::kMaxBodyBytes + 1); }, 413},
      {"huge length", [](auto& r) { r.contentLength = "99999999999999999999999"; }, 400},
      {"odd length", [](auto& r) { r.contentLength = "-1"; }, 400},
      {"chunked body", [](auto& r) { r.transferEncoding = "chunked"; }, 411},
      {"page by cookie", [&](auto& r) { r.method = "GET", r.path = "/", r.headerToken.clear(), r.cookieToken = token; }, 0},
      {"page by query", [&](auto& r) { r.method = "GET", r.path = "/", r.headerToken.clear(), r.queryToken = token; }, 0},
      {"events by query", [&](auto& r) { r.method = "GET", r.path = "/__corvane/events", r.headerToken.clear(), r.queryToken = token; }, 0},
      {"page without token", [&](auto& r) { r.method = "GET", r.path = "/", r.headerToken.clear(); }, 403},
      {"page from foreign origin", [&](auto& r) { r.method = "GET", r.path = "/", r.origin = "http://evil.invalid"; }, 403},
  };
  for (const auto& c : cases) {
    webhost::RequestFacts r = base();
    c.change(r);
    EXPECT_EQ(webhost::checkRequest(r, token, port).status, c.status) << c.what;
  }
}

TEST(WebHost, ReplayBufferIsBoundedInBytes) {
  webhost::EventHub hub;
  // One MiB, so the 100 events below come to about three times the 32 MiB that may be kept.
  const std::string big(size_t{1} << 20, 'x');
  for (int i = 0; i < 100; ++i) hub.emit(big);
  size_t kept = 0;
  // Asking from id 0 returns everything still held, so the sum is the size of the buffer's
  // contents.
  for (const auto& item : hub.next(0, 0)) kept += item.data.size();
  EXPECT_LE(kept, size_t{32} << 20);
  EXPECT_GE(kept, big.size());
  // The newest event is always kept, however large.
  hub.emit(std::string(size_t{40} << 20, 'y'));
  auto items = hub.next(0, 0);
  // 40 MiB is over the limit by itself, so all older events have to go and this one stays alone.
  ASSERT_EQ(items.size(), 1u);
  // Ids count from 1 and go on after events are dropped: 100 events before, so this is 101.
  EXPECT_EQ(items[0].id, 101u);
}
