#include "app/operations.h"
#include "hosts/bridge.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/recording_host.h"

namespace corvane {
namespace {

class OperationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&host);
    table.add("Echo", {ArgKind::Text, ArgKind::Integer, ArgKind::Real, ArgKind::Boolean},
              [this](App&, const CallArgs& a) {
                ++runs;
                return json{a.text(0), a.integer(1), a.real(2), a.boolean(3)};
              });
    table.add("Options", {ArgKind::Record}, [this](App&, const CallArgs& a) {
      auto opts = a.raw(0).is_null() ? ProcessOptions{} : a.raw(0).get<ProcessOptions>();
      ++runs;
      return json(opts.CRF);
    });
    table.add("Entries", {ArgKind::List}, [this](App&, const CallArgs& a) {
      auto entries = listFromJson<SubtitleEntry>(a.raw(0));
      ++runs;
      return json(entries.size());
    });
  }

  testing::RecordingHost host;
  App app;
  OperationTable table;
  std::atomic<int> runs{0};
};

TEST_F(OperationTableTest, RunsWithFittingArguments) {
  auto out = table.call(app, "Echo", json::parse(R"(["a", 2, 1.5, true])"));
  ASSERT_TRUE(out.ran) << out.error;
  EXPECT_EQ(out.result, json::parse(R"(["a", 2, 1.5, true])"));
  // An integer is a fine real, and null is the zero value of any kind.
  out = table.call(app, "Echo", json::parse(R"([null, 3.0, 2, null])"));
  ASSERT_TRUE(out.ran) << out.error;
  EXPECT_EQ(out.result, json::parse(R"(["", 3, 2.0, false])"));
}

TEST_F(OperationTableTest, CallsThatDoNotFitFailWithoutRunning) {
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"Nope", "[]"},
      {"Echo", R"(["a", 2, 1.5])"},
      {"Echo", R"(["a", 2, 1.5, true, 1])"},
      {"Echo", R"([1, 2, 1.5, true])"},
      {"Echo", R"(["a", 2.5, 1.5, true])"},
      {"Echo", R"(["a", 2, "1.5", true])"},
      {"Echo", R"(["a", 2, 1.5, "true"])"},
      {"Echo", R"({"a":1})"},
      {"Options", R"([[]])"},
      {"Options", R"([{"crf":"high"}])"},
      {"Entries", R"([{}])"},
      {"Entries", R"([[{"index":"one"}]])"},
  };
  for (const auto& c : cases) {
    auto out = table.call(app, c.name, json::parse(c.args));
    EXPECT_FALSE(out.ran) << c.name << " " << c.args;
    EXPECT_FALSE(out.error.empty());
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(OperationTableTest, RecordsDecodeLeniently) {
  auto out = table.call(app, "Options", json::parse(R"([{"crf":20,"unknown":true}])"));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, 20);
  out = table.call(app, "Entries", json::parse(R"([null])"));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, 0);
}

TEST(BridgeOperations, FoundationOperationsAreRegistered) {
  const auto& table = bridgeOperations();
  for (const char* name : {"CheckFFmpeg", "GetFFmpegInfo", "DetectEncoders", "OpenDirectory", "SelectDirectory",
                           "SelectFile", "SelectVideoFile", "SelectSubtitleFile", "SelectSaveFile"}) {
    EXPECT_TRUE(table.has(name)) << name;
  }
}

TEST(BridgeOperations, DialogsAnswerEmptyWithoutAHostAndOpenDirectoryGoesToTheHost) {
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  const auto& table = bridgeOperations();
  auto out = table.call(app, "SelectSaveFile", json::parse(R"(["另存为", "a.srt"])"));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, "");
  out = table.call(app, "OpenDirectory", json::parse(R"(["/tmp/x y"])"));
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
  EXPECT_EQ(host.opened(), std::vector<std::string>{"/tmp/x y"});
}

TEST(AppLog, EmitsLogWithClockLevelAndMessage) {
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  app.log("warn", "已停止");
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "log");
  EXPECT_EQ(events[0].payload["level"], "warn");
  EXPECT_EQ(events[0].payload["msg"], "已停止");
  std::string time = events[0].payload["time"];
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_EQ(dateTimeText().size(), 16u);  // YYYY-MM-DD HH:MM
}

TEST(AppLog, EventsOfOneThreadKeepTheirOrder) {
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) app.emit("progress", json{{"pct", i}, {"elapsed", 0}});
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) app.log("info", std::to_string(i));
  });
  a.join();
  b.join();
  int lastPct = -1;
  int lastLog = -1;
  for (const auto& e : host.events()) {
    if (e.name == "progress") {
      EXPECT_EQ(e.payload["pct"].get<int>(), lastPct + 1);
      lastPct = e.payload["pct"];
    } else {
      EXPECT_EQ(std::stoi(e.payload["msg"].get<std::string>()), lastLog + 1);
      lastLog = std::stoi(e.payload["msg"].get<std::string>());
    }
  }
  EXPECT_EQ(lastPct, 199);
  EXPECT_EQ(lastLog, 199);
}

}  // namespace
}  // namespace corvane
