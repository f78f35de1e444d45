// The bridge dispatcher every host shares: message format, worker per call, order of
// replies and events.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/jsontext.h"

namespace corvane {
namespace {

// Records what reaches the page; with `queued`, UI work waits until runUi() is called,
// as on a real main loop.
class FakeTransport : public BridgeTransport {
 public:
  // Can be called from a thread other than the test's, so it stores under the lock and then wakes
  // waitFor().
  void deliver(const std::vector<std::string>& messages) override {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages) delivered_.push_back(json::parse(m));
    cv_.notify_all();
  }
  void runOnUiThread(std::function<void()> fn) override {
    // Unqueued work runs at once on the calling thread. The flag is read outside the mutex, so a
    // test sets it before it starts any call.
    if (!queued) return fn();
    std::lock_guard lock(mutex_);
    ui_.push_back(std::move(fn));
  }
  void openURL(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
  }
  void runUi() {
    std::vector<std::function<void()>> work;
    {
      // The work is taken out under the lock but run after it is released: it calls deliver(),
      // which locks the same non-recursive mutex and would otherwise deadlock.
      std::lock_guard lock(mutex_);
      work.swap(ui_);
    }
    for (auto& fn : work) fn();
  }
  // Waits until n messages have arrived (at most 10 s).
  std::vector<json> waitFor(size_t n) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported; the caller gets whatever has arrived and must check the size
    // itself. With n = 0 the condition holds at once, which makes waitFor(0) a plain snapshot.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return delivered_.size() >= n; });
    return delivered_;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  bool queued = false;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<json> delivered_;
  std::vector<std::function<void()>> ui_;
  std::vector<std::string> opened_;
};

// Owns a copy of the list's text, so the operation can hand back exactly what it was given.
struct RawCount : RawList {
  std::string text;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The dispatcher is built before the table is filled, so the operations added here are found
  // only because it refers to the fixture's table and does not keep a copy of the empty one.
  DispatcherTest() : dispatcher(app, table, transport) {
    using K = ArgKind;
    table.add("Echo", {K::Text, K::Integer}, [](App&, const CallArgs& a) { return json{a.text(0), a.integer(1)}; });
    // Emits 0 to n - 1 before it returns, so a call with n gives n events and then one reply.
    table.add("Ticks", {K::Integer}, [](App& app, const CallArgs& a) {
      for (int64_t i = 0; i < a.integer(0); ++i) app.emit("tick", i);
      return json("done");
    });
    // The list reaches the operation as the text the page sent.
    table.add("Raw", {K::Text, K::List}, [](App&, const CallArgs&) { return json("json path"); });
    // Index 1 is the second argument, counted from zero. The plain handler above answers "json
    // path", so a test that gets the list's text back knows that this form ran instead.
    table.addRawListForm(
        "Raw", 1,
        [](std::string_view text) {
          auto list = std::make_unique<RawCount>();
          // A value such as 5 gets the shape Other, which the dispatcher turns into the "must be
          // list" error. front() needs text that is not empty.
          list->shape = text.front() == '[' ? RawList::Shape::Array : RawList::Shape::Other;
          list->text = std::string(text);
          return list;
        },
        [](App&, const CallArgs& a, RawList& list) {
          // The cast holds because the factory just above makes every list of this operation a
          // RawCount.
          return toJsonText(json{a.text(0), static_cast<RawCount&>(list).text});
        });
  }

  // Members are built in this order and destroyed in reverse, so the app, table and transport
  // exist before the dispatcher that refers to them and outlive it.
  App app;
  OperationTable table;
  FakeTransport transport;
  Dispatcher dispatcher;
};

TEST_F(DispatcherTest, AnswerEchoesTheIdWithTheResultOrTheReason) {
  struct Case {
    const char* message;
    json reply;
  };
  // A missing or unreadable id comes back as null, and a text id stays text. Argument numbers in
  // the errors count from one: the bad value after "a" is argument 2.
  const Case cases[] = {
      {R"({"kind":"call","id":7,"name":"Echo","args":["字幕",3]})", R"({"id":7,"ok":true,"result":["字幕",3]})"_json},
      {R"({"id":"p-1","name":"Echo","args":["a",2]})", R"({"id":"p-1","ok":true,"result":["a",2]})"_json},
      {R"({"name":"Echo","args":["a",2]})", R"({"id":null,"ok":true,"result":["a",2]})"_json},
      {R"({"id":1,"name":"Echo","args":[1,2]})", R"({"id":1,"ok":false,"error":"Echo: argument 1 must be text"})"_json},
      {R"({"id":1,"name":"Echo","args":["a",2,3]})",
       R"({"id":1,"ok":false,"error":"Echo: expected 2 argument(s), got 3"})"_json},
      {R"({"id":1,"name":"Echo","args":["a",nope]})", R"({"id":1,"ok":false,"error":"Echo: argument 2 is not JSON"})"_json},
      {R"({"id":1,"name":"Echo","args":{"a":1}})", R"({"id":1,"ok":false,"error":"arguments must be a list"})"_json},
      {R"({"id":1,"name":"Nope"})", R"({"id":1,"ok":false,"error":"unknown operation: Nope"})"_json},
      {R"({"id":1})", R"({"id":1,"ok":false,"error":"a call needs a name"})"_json},
      {"not json", R"({"id":null,"ok":false,"error":"a call needs a name"})"_json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(json::parse(dispatcher.answer(c.message)), c.reply);
  }
}

TEST_F(DispatcherTest, DeepNestingAndNulsAreRefusedBeforeParsing) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  const std::string limit = std::string(256, '[') + std::string(256, ']');
  const std::string over = std::string(257, '[') + std::string(257, ']');
  struct Case {
    std::string message;
    bool ok;
  };
  // Brackets are counted together with the args array around them: dropping the outer pair of
  // limit leaves 255 levels, 256 with that array, which passes. A deep id is no reason to refuse a
  // call. The last four rows test integers, where 9223372036854775807, the largest int64_t, is
  // accepted and anything beyond the range is refused instead of being rounded or wrapped.
  const Case cases[] = {
      {R"({"id":1,"name":"Echo","args":)" + deep + "}", false},
      {R"({"id":1,"name":"Echo","args":[)" + deep + ",1]}", false},
      {R"({"id":1,"name":"Echo","args":[)" + over + ",1]}", false},
      {R"({"id":1,"name":"Raw","args":["x",)" + deep + "]}", false},
      {R"({"id":1,"name":"Raw","args":["x",)" + over + "]}", false},
      {R"({"id":1,"name":"Raw","args":["x",)" + limit.substr(1, limit.size() - 2) + "]}", true},
      {R"({"id":)" + deep + R"(,"name":"Echo","args":["a",1]})", true},
      {R"({"id":1,"name":"Echo","args":["a\u0000b",1]})", false},
      {R"({"id":1,"name":"Echo","args":["a",1e19]})", false},
      {R"({"id":1,"name":"Echo","args":["a",10000000000000000000]})", false},
      {R"({"id":1,"name":"Echo","args":["a",-1e300]})", false},
      {R"({"id":1,"name":"Echo","args":["a",9223372036854775807]})", true},
  };
  for (const auto& c : cases) {
    // Some messages are two million characters long, so the trace and the failure text are both
    // cut short.
    SCOPED_TRACE(c.message.substr(0, 60));
    json reply = json::parse(dispatcher.answer(c.message));
    EXPECT_EQ(reply["ok"], c.ok) << reply.dump().substr(0, 200);
    if (!c.ok) {
      EXPECT_FALSE(reply["error"].get<std::string>().empty());
    }
  }
  EXPECT_TRUE(jsontext::depthWithin(limit));
  EXPECT_FALSE(jsontext::depthWithin(over));
  // Brackets inside a JSON string are not nesting, so a thousand of them pass, while braces count
  // just as square brackets do.
  EXPECT_TRUE(jsontext::depthWithin("\"" + std::string(1000, '[') + "\""));
  EXPECT_FALSE(jsontext::depthWithin(std::string(300, '{')));
}

TEST_F(DispatcherTest, ARawListArrivesAsTheTextThePageSent) {
  // The uneven spaces are deliberate test data: parsing the list and writing it out again would
  // lose them, and the comparison below would fail.
  const std::string list = R"([ {"index":1,"text":"一"} , {"index":2} ])";
  json reply = json::parse(dispatcher.answer(R"({"id":1,"name":"Raw","args":["x",)" + list + "]}"));
  EXPECT_EQ(reply["result"], (json{"x", list}));
  reply = json::parse(dispatcher.answer(R"({"id":1,"name":"Raw","args":["x",5]})"));
  EXPECT_EQ(reply["error"], "Raw: argument 2 must be list");
}

TEST_F(DispatcherTest, ReceivedCallsRunOnAWorkerAndTheirEventsComeBeforeTheReply) {
  transport.queued = true;
  dispatcher.receive(R"({"kind":"call","id":1,"name":"Ticks","args":[300]})");
  // Nothing reaches the page until the UI thread runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<json> seen;
  // The worker may still be emitting when the UI work is run, so one pass is not enough. Each
  // round runs what is queued and takes a snapshot; the loop gives up after about five seconds.
  for (int i = 0; i < 1000 && seen.size() < 301; ++i) {
    transport.runUi();
    seen = transport.waitFor(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(seen.size(), 301u);
  // Ticks 0 to 299 fill the first 300 places in order, which leaves index 300 for the reply.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(seen[i], (json{{"event", "tick"}, {"payload", i}}));
  EXPECT_EQ(seen[300], (json{{"id", 1}, {"ok", true}, {"result", "done"}}));
}

// A host whose replies travel apart from its events asks, before it replies, that the
// call's events have left: they may still sit in the outbox behind another thread.
TEST_F(DispatcherTest, WaitDeliveredReturnsOnlyOnceTheCallsEventsAreHandedOn) {
  transport.queued = true;
  std::atomic<bool> waited{false};
  // answer() returns its reply directly although the UI work is held back, so the three ticks are
  // still undelivered at this point.
  EXPECT_EQ(json::parse(dispatcher.answer(R"({"id":1,"name":"Ticks","args":[3]})"))["result"], "done");
  // waitDelivered() blocks until the UI work has run, and this thread is the one that runs it, so
  // the wait needs a thread of its own.
  std::thread replier([&] {
    dispatcher.waitDelivered();
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(waited.load());
  EXPECT_TRUE(transport.waitFor(0).empty());
  transport.runUi();
  replier.join();
  EXPECT_EQ(transport.waitFor(0).size(), 3u);
  // Nothing posted: no wait; a closed page: no wait either.
  dispatcher.waitDelivered();
  // The queue is still held and runUi() is not called again, so this tick can never be delivered;
  // only close() lets the wait below return.
  app.emit("tick", 4);
  dispatcher.close();
  dispatcher.waitDelivered();
}

TEST_F(DispatcherTest, MessagesThatAreNotCallsAreHandledOrDropped) {
  dispatcher.receive(R"({"kind":"openURL","url":"https://example.invalid/"})");
  // Read without waiting, so receive() must have passed the address on before it returned.
  EXPECT_EQ(transport.opened(), std::vector<std::string>{"https://example.invalid/"});
  // Without an id there is nobody to answer; unknown kinds and junk are ignored.
  dispatcher.receive(R"({"kind":"call","name":"Echo","args":["a",1]})");
  dispatcher.receive(R"({"kind":"other","id":2,"name":"Echo","args":["a",1]})");
  dispatcher.receive("[1,2]");
  // A call without a kind is still a call. It is sent last, and its id tells its reply from
  // anything the earlier messages might have caused.
  dispatcher.receive(R"({"id":3,"name":"Echo","args":["a",1]})");
  std::vector<json> seen = transport.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["id"], 3);
}

TEST_F(DispatcherTest, TheTransportIsTheHostContextAndNothingReachesAClosedPage) {
  EXPECT_EQ(app.host(), &transport);
  app.emit("tick", 1);
  EXPECT_EQ(transport.waitFor(1).size(), 1u);
  dispatcher.close();
  app.emit("tick", 2);
  // Closing stops events, not answers: the caller still gets its reply, while the count of
  // delivered messages stays at one.
  EXPECT_EQ(json::parse(dispatcher.answer(R"({"id":1,"name":"Echo","args":["a",1]})"))["ok"], true);
  EXPECT_EQ(transport.waitFor(0).size(), 1u);
}

TEST(BridgeMessages, EventMessageIsTheFormEveryHostSends) {
  // Compared as text, not as parsed JSON, so the order of the keys and the absence of spaces are
  // fixed too.
  EXPECT_EQ(eventMessage("log", json{{"level", "ok"}}), R"({"event":"log","payload":{"level":"ok"}})");
}

}  // namespace
}  // namespace corvane
