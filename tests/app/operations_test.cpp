/*
 * Checks that a call reaches its handler when its JSON arguments fit the declared kinds, and that
 * refused or odd calls leave the disk as it was. A small table in the fixture shows the fitting
 * rules; the table from bridgeOperations is then driven with real operations, the risky ones
 * through callWithin. Two failures are kept apart: ran is false when arguments do not fit, while a
 * handler that cannot do its work still ran and answers false, null or an empty list. Tests
 * compare a snapshot from before and after a call, and read logs, opened folders and events back
 * from the recording host.
 */
#include "app/operations.h"
#include "hosts/bridge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "app/listing.h"
#include "tests/support/temp_dir.h"

#include "tests/support/recording_host.h"

namespace corvane {
namespace {

class OperationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&host);
    // json{...} with several values builds an array, so Echo answers with the decoded arguments in
    // their order.
    table.add("Echo", {ArgKind::Text, ArgKind::Integer, ArgKind::Real, ArgKind::Boolean},
              [this](App&, const CallArgs& a) {
                ++runs;
                return json{a.text(0), a.integer(1), a.real(2), a.boolean(3)};
              });
    // The decode comes before ++runs, so a record with a bad field, such as {"crf":"high"}, throws
    // and leaves the counter alone. A null record becomes a default ProcessOptions.
    table.add("Options", {ArgKind::Record}, [this](App&, const CallArgs& a) {
      auto opts = a.raw(0).is_null() ? ProcessOptions{} : a.raw(0).get<ProcessOptions>();
      ++runs;
      return json(opts.CRF);
    });
    // listFromJson decodes every element before the count goes up, so one bad element keeps runs
    // unchanged.
    table.add("Entries", {ArgKind::List}, [this](App&, const CallArgs& a) {
      auto entries = listFromJson<SubtitleEntry>(a.raw(0));
      ++runs;
      return json(entries.size());
    });
  }

  // Declared before app and so destroyed after it: SetUp hands the address of host to app.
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
  // 3.0 has no fraction to lose and passes as the integer 3, while the integer 2 widens to 2.0.
  EXPECT_EQ(out.result, json::parse(R"(["", 3, 2.0, false])"));
}

TEST_F(OperationTableTest, CallsThatDoNotFitFailWithoutRunning) {
  struct Case {
    const char* name;
    const char* args;
  };
  // In turn: an unknown name, three and five arguments where four are declared, each of the four
  // kinds given wrongly, and an object in place of the argument list. The last four pair a wrong
  // container with a right one holding a bad field, so both the kind check and the decode are
  // covered.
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
  // [null] is one argument that is null, not a missing one: it fits the List kind and decodes to
  // no entries.
  out = table.call(app, "Entries", json::parse(R"([null])"));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, 0);
}

// A left-out argument reads as null, so the handler always sees the full list.
TEST(OperationTable, TrailingArgumentsAfterTheRequiredOnesMayBeLeftOut) {
  OperationTable table;
  App app;
  // The 1 is the number of required arguments, so the second text may be left out. a.size() shows
  // that the list is filled up: ["t"] arrives as two arguments and gives ["t", "", 2].
  table.add("Open", {ArgKind::Text, ArgKind::Text}, 1, [](App&, const CallArgs& a) {
    return json{a.text(0), a.textOr(1), a.size()};
  });
  struct Case {
    const char* args;
    const char* result;  // or, when the call is refused, part of its error
    bool ran;
  };
  // ["t", 1] has a fitting count, so it is refused for the kind of its second argument; the error
  // numbers arguments from 1.
  for (const Case& c : {Case{R"(["t"])", R"(["t", "", 2])", true}, Case{R"(["t", "/d"])", R"(["t", "/d", 2])", true},
                        Case{R"(["t", null])", R"(["t", "", 2])", true}, Case{"[]", "expected 1-2", false},
                        Case{R"(["t", "/d", "x"])", "expected 1-2", false}, Case{R"(["t", 1])", "argument 2", false}}) {
    auto out = table.call(app, "Open", json::parse(c.args));
    EXPECT_EQ(out.ran, c.ran) << c.args << " " << out.error;
    if (c.ran) EXPECT_EQ(out.result, json::parse(c.result)) << c.args;
    else EXPECT_NE(out.error.find(c.result), std::string::npos) << out.error;
  }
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
  // Only an existing folder is opened, handed on as a file:// URI.
  testing::TempDir dir;
  ASSERT_EQ(mkdir((dir / "x y").c_str(), 0755), 0);
  // json{...} with one text makes a one-element array, the argument list that call expects;
  // json(...) would give a bare string.
  out = table.call(app, "OpenDirectory", json{dir / "x y"});
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
  EXPECT_EQ(host.opened(), std::vector<std::string>{"file://" + dir.path() + "/x%20y"});
  const std::string refused[] = {dir / "missing", "-x", "concat:a|b", "https://example.invalid/", ""};
  // ran stays true because each text fits the argument kind; the refusal shows in the opened
  // count, which remains 1.
  for (const auto& folder : refused) {
    out = table.call(app, "OpenDirectory", json{folder});
    EXPECT_TRUE(out.ran) << folder;
  }
  EXPECT_EQ(host.opened().size(), 1u);
}

// Checksums of every file under a folder, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  // Folders, links and FIFOs get an entry with empty content, so one that appears or vanishes
  // changes the map.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string content;
    // Opening a FIFO that has no writer would block, so only regular files are read.
    // is_regular_file follows links, hence the extra is_symlink test.
    if (entry.is_regular_file() && !entry.is_symlink()) readWholeFile(entry.path().string(), content);
    // The :fifo mark keeps a FIFO apart from an empty file, which has the same hash and size 0.
    out[entry.path().string()] = std::to_string(std::hash<std::string>{}(content)) + ":" +
                                 std::to_string(content.size()) + (entry.is_fifo() ? ":fifo" : "");
  }
  return out;
}

// Runs a call on a thread of its own and waits a few seconds at most: a call that
// blocks on a FIFO or reads a device without end fails the test instead of hanging it.
std::optional<TextCallOutcome> callWithin(App& app, const std::string& name, const std::vector<std::string>& args) {
  // The shared pointer lets the promise outlive this function, as after a timeout the thread may
  // still set its value. A future from std::async would wait in its destructor and undo the time
  // limit.
  auto done = std::make_shared<std::promise<TextCallOutcome>>();
  auto future = done->get_future();
  // name and args are captured by value for the same reason, and the views are built inside the
  // thread so that they point into its own copies.
  std::thread([&app, name, args, done] {
    std::vector<std::string_view> views(args.begin(), args.end());
    done->set_value(bridgeOperations().callText(app, name, views));
  }).detach();
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// callText takes each argument as JSON text, so a path has to carry its quotes and escapes.
std::string quoted(const std::string& text) { return json(text).dump(); }

// Offers a FIFO and a folder under both a subtitle and a video extension, so that a check of the
// extension alone cannot turn them away.
class HostileCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    app.startup(&host);
    ASSERT_EQ(mkfifo((dir / "fifo.srt").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.mkv").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "folder.srt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "folder.mkv").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    ASSERT_TRUE(writeWholeFile(dir / "c.srt", "1\n00:00:01,000 --> 00:00:02,000\nhi\n"));
    // Has the same name as the source c.srt; its text shows whether an operation wrote over an
    // existing output.
    ASSERT_TRUE(writeWholeFile(dir / "out/c.srt", "keep me\n"));
  }

  testing::RecordingHost host;
  App app;
  testing::TempDir dir;
};

TEST_F(HostileCalls, UnusualFilesAreRefusedWithinSeconds) {
  const std::string cue = R"([{"index":1,"start":"00:00:01,000","end":"00:00:02,000","text":"x","format":"srt"}])";
  const std::string out = quoted(dir / "out");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    json answer;
  };
  for (const std::string suffix : {".srt", ".mkv"}) {
    // Reading /dev/zero never ends, and opening the FIFO blocks. std::string(...) gives the list a
    // single element type, which a bare literal beside the other strings would not.
    for (const std::string& path : {std::string("/dev/zero"), dir / ("fifo" + suffix), dir / ("folder" + suffix)}) {
      const std::string p = quoted(path);
      // SaveSubtitle appears twice, with the unusual path first as the target and then as the
      // source.
      const Case cases[] = {
          {"LoadSubtitle", {p}, json::array()},
          {"ReadSubtitlePreview", {p}, nullptr},
          {"CheckSubtitleQuality", {p}, json::array()},
          {"SaveSubtitle", {quoted(dir / "c.srt"), p, cue}, false},
          {"SaveSubtitle", {p, quoted(dir / "out/new.ass"), R"([{"index":1,"format":"ass"}])"}, false},
          {"ShiftSubtitleFile", {p, out, "1.5"}, false},
          {"SaveSyncedSubtitle", {p, "1.5", "1.0427"}, false},
          {"ConvertSubtitle", {p, out}, false},
          {"EditMetadata", {p, out, "\"t\"", "\"\"", "\"\""}, false},
          {"TrimVideo", {p, out, "\"00:00:01\"", "\"00:00:02\"", "true"}, false},
          {"GenerateThumbnailGrid", {p, out, "2", "2"}, false},
          {"TakeScreenshot", {p, out, "\"00:00:01\""}, false},
      };
      for (const auto& c : cases) {
        const auto before = snapshot(dir.path());
        // Drops the lines of the previous case, whose message could otherwise satisfy the check on
        // this one.
        host.clear();
        auto outcome = callWithin(app, c.name, c.args);
        ASSERT_TRUE(outcome.has_value()) << c.name << " on " << path << " did not answer";
        ASSERT_TRUE(outcome->ran) << c.name << " " << outcome->error;
        // An empty list may be answered as null.
        const json answer = json::parse(outcome->text);
        EXPECT_TRUE(answer == c.answer || (c.answer == json::array() && answer.is_null()))
            << c.name << " on " << path << ": " << outcome->text;
        bool said = false;
        // The phrase means "not a regular file": the log has to give this reason, not some later
        // failure of a tool.
        for (const auto& line : host.logLines()) said = said || line.find("不是普通文件") != std::string::npos;
        // The preview answers nothing at all; a shift names the missing format first.
        const bool formatFirst =
            (c.name == "ShiftSubtitleFile" || c.name == "SaveSyncedSubtitle") && extensionOf(path) != ".srt";
        // A shift of fifo.mkv may stop at the format before it looks at the kind of file, so the
        // phrase is not demanded there; for fifo.srt it is.
        if (c.name != "ReadSubtitlePreview" && !formatFirst) {
          EXPECT_TRUE(said) << c.name << " on " << path;
        }
        EXPECT_EQ(snapshot(dir.path()), before) << c.name << " on " << path;
      }
    }
  }
}

// A tool never writes into what stands at its output name: beside a FIFO there, it
// answers within seconds and leaves the FIFO alone.
TEST_F(HostileCalls, AFifoWhereTheOutputGoesIsLeftAloneWithinSeconds) {
  // The content is no video, so the three video tools answer false and leave no output behind.
  ASSERT_TRUE(writeWholeFile(dir / "v.mkv", "not a video"));
  const std::string v = quoted(dir / "v.mkv");
  const std::string out = quoted(dir / "out");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string output;
  };
  // output is the name the tool would pick under out. Colons of a time become hyphens, so 00:00:01
  // to 00:00:02 gives v.trim(00-00-01_00-00-02).mkv.
  const Case cases[] = {
      {"EditMetadata", {v, out, "\"t\"", "\"\"", "\"\""}, "v.meta.mkv"},
      {"TrimVideo", {v, out, "\"00:00:01\"", "\"00:00:02\"", "true"}, "v.trim(00-00-01_00-00-02).mkv"},
      {"TakeScreenshot", {v, out, "\"00:00:01\""}, "v_00-00-01.jpg"},
      {"ConvertSubtitle", {quoted(dir / "c.srt"), out}, "c.ass"},
  };
  for (const auto& c : cases) {
    const std::string fifo = dir / ("out/" + c.output);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Taken after mkfifo, so the FIFO itself is part of what must remain.
    const auto before = snapshot(dir.path());
    host.clear();
    auto outcome = callWithin(app, c.name, c.args);
    ASSERT_TRUE(outcome.has_value()) << c.name << " did not answer";
    // Only the conversion has a real source; its result goes beside the FIFO.
    const bool converts = c.name == "ConvertSubtitle";
    EXPECT_EQ(outcome->text, converts ? "true" : "false") << c.name;
    auto after = snapshot(dir.path());
    if (converts) {
      // The conversion moves on to this numbered name. Erasing it from after lets the comparison
      // below cover everything else, and deleting the file keeps it out of the next case.
      const std::string aside = numberedPath(fifo, 2);
      EXPECT_EQ(after.count(aside), 1u) << c.name;
      after.erase(aside);
      unlink(aside.c_str());
    }
    EXPECT_EQ(after, before) << c.name;
    unlink(fifo.c_str());
  }
}

TEST_F(HostileCalls, BadArgumentsFailTheCallAndChangeNothing) {
  const std::string cue = R"([{"index":1,"start":"00:00:01,000","end":"00:00:02,000","text":"x","format":"srt"}])";
  const std::string src = quoted(dir / "c.srt");
  const std::string out = quoted(dir / "out");
  // Both texts are balanced JSON, so only their depth speaks against them. A parser that calls
  // itself once per level could run out of stack on a million levels.
  std::string deep(300, '[');
  deep += std::string(300, ']');
  std::string veryDeep(1000000, '[');
  veryDeep += std::string(1000000, ']');
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // A NUL would cut the path short: out/c.srt would be overwritten.
      {"SaveSubtitle", {src, "\"" + dir / "out/c.srt\\u0000.bak\"", cue}},
      {"SaveSubtitle", {src, "\"" + dir / "out/c.srt\\u0000\"", cue}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), R"([{"index":1,"text":"a\u0000b","format":"srt"}])"}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), R"([{"index":1e19,"text":"x","format":"srt"}])"}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), R"([{"index":10000000000000000000,"format":"srt"}])"}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), R"([{"index":-1e300,"format":"srt"}])"}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), R"([{"index":1,"assParts":["a\u0000"],"format":"ass"}])"}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), deep}},
      {"SaveSubtitle", {src, quoted(dir / "out/c.srt"), veryDeep}},
      {"LoadSubtitle", {"\"" + dir / "c.srt\\u0000x\""}},
      {"LoadSubtitle", {deep}},
      {"LoadSubtitle", {veryDeep}},
      {"ShiftSubtitleFile", {src, "\"" + dir / "out\\u0000/x\"", "1"}},
      {"ShiftSubtitleFile", {src, out, "\"1\""}},
      {"GenerateThumbnailGrid", {src, out, "1e300", "2"}},
      {"GenerateThumbnailGrid", {src, out, "2", "10000000000000000000"}},
      {"GenerateThumbnailGrid", {src, out, "-1e19", "2"}},
      {"TakeScreenshot", {src, out, "\"00:00:01\\u0000\""}},
      {"EditMetadata", {src, out, "\"a\\u0000b\"", "\"\"", "\"\""}},
      {"PreviewBatch", {R"({"inputDir":"a\u0000"})"}},
      {"OpenDirectory", {"\"" + dir.path() + "\\u0000x\""}},
  };
  const auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    // An unknown name is refused as well, so its case would pass without testing the arguments.
    if (!bridgeOperations().has(c.name)) continue;
    auto outcome = callWithin(app, c.name, c.args);
    ASSERT_TRUE(outcome.has_value()) << c.name << " did not answer";
    // substr keeps the million brackets out of a failure message.
    EXPECT_FALSE(outcome->ran) << c.name << " " << c.args.back().substr(0, 80) << " answered " << outcome->text;
    EXPECT_FALSE(outcome->error.empty());
    EXPECT_EQ(snapshot(dir.path()), before) << c.name;
  }
  EXPECT_TRUE(host.opened().empty());
}

TEST_F(HostileCalls, OptionAndProtocolNamesAreLocalFiles) {
  // Relative names that ffmpeg would read as an option or a protocol stay file names.
  char* cwd = getcwd(nullptr, 0);
  // The names have to be relative here: behind a folder, -x.srt would no longer begin with a dash.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(writeWholeFile("-x.srt", "1\n00:00:01,000 --> 00:00:02,000\nhi\n"));
  ASSERT_TRUE(writeWholeFile("concat:c.srt", "1\n00:00:01,000 --> 00:00:02,000\nhi\n"));
  for (const std::string name : {"-x.srt", "concat:c.srt"}) {
    auto outcome = callWithin(app, "ConvertSubtitle", {quoted(name), quoted(".")});
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->ran) << outcome->error;
    EXPECT_EQ(outcome->text, "true") << name;
    std::string content;
    // The result is looked up relative to the temporary folder, so this has to come before the
    // chdir back.
    EXPECT_TRUE(readWholeFile(stemOf(name) + ".ass", content)) << name;
    EXPECT_NE(content.find("hi"), std::string::npos);
  }
  // The working directory belongs to the whole process, and later tests would inherit it.
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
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
  // Eight characters with colons at 2 and 5 fit a clock text such as 12:00:00.
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_EQ(dateTimeText().size(), 16u);  // YYYY-MM-DD HH:MM
}

TEST(AppLog, EventsOfOneThreadKeepTheirOrder) {
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  // The two threads may interleave in any way; only the order within each one is checked.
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
      // Starting from -1, each value must be one more than the last of its kind, so a lost,
      // doubled or swapped event fails here. The final 199 catches events missing at the end.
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
