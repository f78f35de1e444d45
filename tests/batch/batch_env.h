#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/listing.h"
#include "app/records.h"
#include "platform/process.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

inline const char* kSrt = "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n2\n00:00:01,500 --> 00:00:02,000\nWorld\n\n";
inline const char* kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,,Hello\n";
inline const char* kGarbage = "this is not a subtitle file at all\n";

// A host that can stop the batch the moment a log line starting with a given text
// is sent, to put a stop at an exact step of a pair.
class BatchHost : public RecordingHost {
 public:
  std::string stopAt;
  std::function<void()> onStop;

  void emitEvent(const std::string& name, const nlohmann::json& payload) override {
    RecordingHost::emitEvent(name, payload);
    if (!stopAt.empty() && name == "log" && payload["msg"].get<std::string>().rfind(stopAt, 0) == 0) {
      stopAt.clear();
      onStop();
    }
  }

  std::vector<int64_t> percentages() const {
    std::vector<int64_t> out;
    for (const auto& e : events()) {
      if (e.name == "progress") out.push_back(e.payload["pct"].get<int64_t>());
    }
    return out;
  }
  std::vector<HistoryRecord> history() const {
    std::vector<HistoryRecord> out;
    for (const auto& e : events()) {
      if (e.name == "history") out.push_back(e.payload.get<HistoryRecord>());
    }
    return out;
  }
  bool logged(const std::string& line) const {
    for (const auto& l : logLines()) {
      if (l == line) return true;
    }
    return false;
  }
  bool loggedPrefix(const std::string& prefix) const {
    for (const auto& l : logLines()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// What every batch test starts from: an empty input folder, an output folder not yet
// made, a recording host, and options that point at both.
class BatchFixture : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directories(in);
    app.startup(&host);
    options.InputDir = in;
    options.OutputDir = out;
    options.AudioTrackIndex = -1;
    options.Jobs = 1;  // one pair at a time unless a test asks for more
  }

  TempDir root;
  std::string in = root / "in";
  std::string out = root / "out";
  BatchHost host;
  App app;
  ProcessOptions options;
};

// Tiny media made once for the whole program: 160x120, 2 s, picture and sound.
class Media {
 public:
  static const std::string& clip() {
    static Media media;
    return media.clip_;
  }

 private:
  Media() {
    clip_ = dir_ / "clip.mp4";
    auto r = platform::run(
        {"ffmpeg",
         {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
          "sine=duration=2", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", clip_},
         {}},
        platform::Capture::Combined);
    if (!r.succeeded()) ADD_FAILURE() << "cannot make the test clip: " << r.output;
  }
  TempDir dir_;
  std::string clip_;
};

inline void putVideo(const std::string& path) {
  std::filesystem::copy_file(Media::clip(), path, std::filesystem::copy_options::overwrite_existing);
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ffprobe's streams of a file as JSON.
inline nlohmann::json probeStreams(const std::string& path) {
  auto r = platform::run({"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", path}, {}},
                         platform::Capture::Stdout);
  auto doc = nlohmann::json::parse(r.output, nullptr, false);
  if (doc.is_discarded() || !doc.contains("streams")) return nlohmann::json::array();
  return doc["streams"];
}

inline std::vector<nlohmann::json> streamsOfType(const nlohmann::json& streams, const std::string& type) {
  std::vector<nlohmann::json> out;
  for (const auto& s : streams) {
    if (s.value("codec_type", "") == type) out.push_back(s);
  }
  return out;
}

// Puts a directory with stand-in programs first on the search path while alive.
class PathOverride {
 public:
  explicit PathOverride(const std::string& dir) {
    const char* old = getenv("PATH");
    saved_ = old != nullptr ? old : "";
    setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

inline void writeScript(const std::string& path, const std::string& body) {
  writeWholeFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace corvane::testing
