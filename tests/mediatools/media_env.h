#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "tests/support/temp_dir.h"

// Small media generated once for the whole test program, and helpers around it.
namespace mediatest {

struct Media {
  std::string root;      // temp folder that holds everything below
  std::string clip;      // 3 s, 160x120, one aac stream, no subtitles (.mp4)
  std::string tracks;    // audio eng + jpn "Japanese", subtitles ass "Signs" + subrip (.mkv)
  std::string bitmap;    // subtitles ass, dvd_subtitle, subrip, in this order (.mkv)
  std::string silent;    // video only (.mp4)
  std::string streamed;  // written as a live stream: no duration in the container (.mkv)
  std::string damaged;   // not media at all (.mkv)
};

// The media, generated on first use.
const Media& media();

// A fresh temp folder, removed when the object goes away.
using TempDir = corvane::testing::TempDir;

void copyFile(const std::string& from, const std::string& to);
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool exists(const std::string& path);

// ffprobe's JSON report (format and streams) of a file; null when it fails.
nlohmann::json probe(const std::string& path);

// Sets PATH for the lifetime of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// Full path of a program on the current search path.
std::string whichProgram(const std::string& name);

// Log lines as (level, msg).
using Lines = std::vector<std::pair<std::string, std::string>>;

// Records the "log" events of an App.
class LogCapture : public corvane::HostContext {
 public:
  void emitEvent(const std::string& name, const nlohmann::json& payload) override;
  Lines lines() const;
  std::vector<std::string> messages(const std::string& level) const;

 private:
  mutable std::mutex mutex_;
  Lines lines_;
};

// An App wired to a LogCapture.
struct LoggedApp {
  LoggedApp() { app.startup(&logs); }
  corvane::App app;
  LogCapture logs;
};

}  // namespace mediatest
