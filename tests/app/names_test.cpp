// Names that ffmpeg would read as a protocol, an option or filter syntax are files of
// those names: muxed and burned in for real, through the dispatcher with no jail (the
// desktop's way).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/dispatcher.h"
#include "base/jsontext.h"
#include "hosts/bridge.h"
#include "platform/process.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

// One cue of one second, as long as the video that makeVideo() creates.
const char* kSrt = "1\n00:00:00,000 --> 00:00:01,000\n字幕\n";
const char* kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 64\nPlayResY: 64\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Hi\n";

// Passes events on to the recording host so that the log can be examined afterwards. Messages
// without an "event" key are replies and are skipped.
class HostTransport : public BridgeTransport {
 public:
  void deliver(const std::vector<std::string>& messages) override {
    for (const auto& m : messages) {
      json message = json::parse(m);
      if (message.contains("event")) host.emitEvent(message["event"], message["payload"]);
    }
  }
  testing::RecordingHost host;
};

// Makes a one-second clip of 64 by 64 pixels with sound, and returns false if ffmpeg is missing or
// fails.
bool makeVideo(const std::string& path) {
  // Written as "./NAME" from its folder: the name itself would be read as an option.
  platform::Command cmd{"ffmpeg",
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-f",
                         "lavfi", "-i", "sine=duration=1", "-shortest", "-c:v", "libx264", "-preset", "ultrafast",
                         "-c:a", "aac", "./" + std::filesystem::path(path).filename().string()},
                        {}};
  // The output is given relative to this folder, so without it the clip would land in the test's
  // own working directory.
  cmd.workingDir = std::filesystem::path(path).parent_path().string();
  return platform::run(cmd, platform::Capture::Combined).succeeded();
}

// Counts the subtitle streams. A failed probe gives -1, not 0, because 0 is the right answer for a
// burned-in subtitle and would hide the failure.
int subtitleStreams(const std::string& path) {
  // The prefix names the file protocol outright, so nothing later in the path can be taken for
  // another one.
  auto probe = platform::run({"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", "file:" + path}, {}},
                             platform::Capture::Stdout);
  if (!probe.succeeded()) return -1;
  int count = 0;
  const json report = json::parse(probe.output);
  for (const auto& stream : report["streams"]) count += stream["codec_type"] == "subtitle";
  return count;
}

TEST(NamesTable, ProtocolOptionAndFilterNamesAreFiles) {
  struct Case {
    std::string video, subtitle, content;
    bool hardsub;
  };
  // Both pairs of names run once muxed and once burned in, since a name takes a different road
  // each time: as an input argument, or inside a filter description, where quotes, commas, colons
  // and brackets have a meaning.
  const Case cases[] = {
      {"concat:a|b.mkv", "http:x.srt", kSrt, false},
      {"-y.mkv", "a',b:[c].ass", kAss, false},
      {"concat:a|b.mkv", "http:x.srt", kSrt, true},
      {"-y.mkv", "a',b:[c].ass", kAss, true},
  };
  testing::TempDir dir;
  App app;
  HostTransport transport;
  Dispatcher dispatcher(app, bridgeOperations(), transport);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video + " + " + c.subtitle + (c.hardsub ? " burned" : " muxed"));
    const std::string in = dir / ("in" + std::to_string(n));
    // The counter goes up only here, after both names are built, so in0 belongs to out0 and no
    // case sees another's files.
    const std::string out = dir / ("out" + std::to_string(n++));
    // Only the input folder is created. The output folder is left to ProcessFiles and has to exist
    // by the time it is read below.
    std::filesystem::create_directories(in);
    ASSERT_TRUE(makeVideo(in + "/" + c.video));
    std::ofstream(in + "/" + c.subtitle) << c.content;
    json options = {{"inputDir", in}, {"outputDir", out}, {"hardsub", c.hardsub}, {"format", "mkv"},
                    {"sourceAction", "keep"}, {"preset", "ultrafast"}, {"filenameTmpl", "{name}"}};
    const json reply = json::parse(dispatcher.answer(toJsonText(json{{"id", 1}, {"name", "ProcessFiles"}, {"args", {options}}})));
    // Checks the operation's own result; "ok" alone would only say that the call was carried out.
    EXPECT_EQ(reply["result"], true) << reply.dump();
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(out)) made.push_back(e.path().string());
    ASSERT_EQ(made.size(), 1u);
    // Burned-in text becomes part of the picture and leaves no stream, whereas muxing adds exactly
    // one.
    EXPECT_EQ(subtitleStreams(made[0]), c.hardsub ? 0 : 1);
    // The sources are still there, under their own names.
    EXPECT_TRUE(std::filesystem::exists(in + "/" + c.video));
    EXPECT_TRUE(std::filesystem::exists(in + "/" + c.subtitle));
  }
  // The host is shared by all four cases, so the log is read once at the end. A line fails if it
  // starts with "error"; the word may appear further on.
  for (const auto& line : transport.host.logLines()) {
    EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
  }
  dispatcher.close();
}

TEST(NamesTable, ExtraArgumentsNeedTheRight) {
  App app;
  HostTransport transport;
  Dispatcher dispatcher(app, bridgeOperations(), transport);
  // Neither folder exists, so the call that is let through has nothing to work on.
  const json options = {{"inputDir", "/nonexistent-in"}, {"outputDir", "/nonexistent-out"},
                        {"extraArgs", "-f lavfi -i anullsrc"}};
  const std::string call = toJsonText(json{{"id", 1}, {"name", "ProcessFiles"}, {"args", {options}}});
  CallRights user;
  // The only right that is changed, and the exact error text below confirms that it is the cause
  // of the refusal.
  user.mayUseExtraArgs = false;
  const json refused = json::parse(dispatcher.answer(call, user));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "此服务器不允许额外的 ffmpeg 参数");
  // With the right the call runs (and fails on the missing folder instead).
  const json ran = json::parse(dispatcher.answer(call, unconfinedRights()));
  // Here "ok" means that the operation was started at all; how it ended is in "result", which this
  // test leaves alone.
  EXPECT_EQ(ran["ok"], true) << ran.dump();
  dispatcher.close();
}

}  // namespace
}  // namespace corvane
