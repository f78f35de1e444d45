#include "ffcmd/probe.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/operations.h"
#include "base/files.h"
#include "base/printf.h"
#include "base/paths.h"
#include "base/text.h"
#include "app/records.h"
#include "app/runner.h"
#include "platform/filesystem.h"
#include "platform/process.h"

namespace corvane {

bool CheckFFmpeg() { return platform::run({"ffmpeg", {"-version"}, {}}, platform::Capture::Discard).succeeded(); }

std::string ffmpegStamp() {
  gchar* found = g_find_program_in_path("ffmpeg");
  if (found == nullptr) return {};
  std::string path = found;
  g_free(found);
  const platform::FileStatus st = platform::fileStatus(path);
  if (!st.regular()) return {};
  // A binary replaced, rebuilt or moved changes one of these.
  return formatText("%s\n%llu %llu %lld %lld.%09ld %lld.%09ld", path.c_str(),
                    static_cast<unsigned long long>(st.device), static_cast<unsigned long long>(st.inode),
                    static_cast<long long>(st.size), static_cast<long long>(st.modifiedSeconds), st.modifiedNanos,
                    static_cast<long long>(st.changedSeconds), st.changedNanos);
}

std::string ffmpegCheckRecordPath() {
  return joinPath(joinPath(g_get_user_cache_dir(), "corvane"), "ffmpeg-check");
}

bool CheckFFmpegRemembered() {
  static std::mutex lock;
  static std::string known;  // the stamp of the binary last seen working in this process
  const std::string stamp = ffmpegStamp();
  if (stamp.empty()) return false;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (stamp == known) return true;
  }
  const std::string record = ffmpegCheckRecordPath();
  std::string stored;
  bool ok = readWholeFile(record, stored, nullptr, 4096) && stored == stamp;
  if (!ok) {
    ok = CheckFFmpeg();
    // Only a success is kept: a failure is checked again next time, after the user's fix.
    if (ok && makeDirs(dirName(record))) writeWholeFile(record, stamp);
  }
  if (ok) {
    std::lock_guard<std::mutex> guard(lock);
    known = stamp;
  }
  return ok;
}

std::string firstVersionLine(const std::string& versionOutput) {
  std::string_view all = trimAscii(versionOutput);
  size_t nl = all.find('\n');
  return std::string(trimAscii(nl == std::string_view::npos ? all : all.substr(0, nl)));
}

std::string GetFFmpegInfo() {
  auto result = platform::run({"ffmpeg", {"-version"}, {}}, platform::Capture::Stdout);
  if (!result.succeeded()) return kFFmpegUnavailable;
  return firstVersionLine(result.output);
}

std::vector<std::pair<std::string, bool>> encodersFromList(const std::string& encoderList) {
  std::vector<std::pair<std::string, bool>> flags;
  for (const char* name : kEncoderNames) {
    flags.emplace_back(name, encoderList.find(std::string(" ") + name) != std::string::npos);
  }
  return flags;
}

platform::Command encoderCheckCommand(const std::string& encoder) {
  return {"ffmpeg",
          {"-y", "-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=256x256:r=25:d=0.2",
           "-frames:v", "5", "-c:v", encoder, "-f", "null", "-"},
          {}};
}

namespace {

bool isHardwareEncoder(std::string_view name) { return name != "libx264" && name != "libx265"; }

bool encoderRuns(const std::string& encoder, std::chrono::milliseconds limit) {
  platform::Process process(encoderCheckCommand(encoder));
  if (!process.start(nullptr)) return false;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // A driver that hangs counts as an encoder that does not run.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, limit, [&] { return done; })) process.kill();
  });
  char buffer[4096];
  while (process.readStderr(buffer, sizeof buffer) > 0) {
  }
  platform::RunResult result = process.wait();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  return result.succeeded();
}

}  // namespace

std::vector<std::pair<std::string, bool>> DetectEncoders() {
  // A failure status is ignored: whatever was printed still counts.
  auto result = platform::run({"ffmpeg", {"-encoders"}, {}}, platform::Capture::Combined);
  // A build may offer a hardware encoder that this machine cannot run (no device, no
  // driver library): each one listed must also encode a few frames. The answer holds
  // for the program's life, per list the tool printed.
  static std::mutex cacheMutex;
  static std::map<std::string, std::vector<std::pair<std::string, bool>>> cache;
  std::lock_guard lock(cacheMutex);
  if (auto known = cache.find(result.output); known != cache.end()) return known->second;
  auto flags = encodersFromList(result.output);
  std::vector<std::thread> checks;
  for (auto& flag : flags) {
    if (!flag.second || !isHardwareEncoder(flag.first)) continue;
    checks.emplace_back([&flag] { flag.second = encoderRuns(flag.first, std::chrono::milliseconds(2500)); });
  }
  for (auto& check : checks) check.join();
  cache.emplace(result.output, flags);
  return flags;
}

bool parseVideoInfo(const std::string& probeJson, videoInfo& info, std::string* error) {
  info = videoInfo{};
  auto report = readProbeReport(probeJson, error);
  if (!report) return false;
  info.Duration = report->duration;
  for (const auto& stream : report->streams) {
    if (stream.codecType == "subtitle") info.HasSub = true;
  }
  return true;
}

namespace {
// A relative name that ffprobe would take for an option or a protocol gets "./".
platform::Command probeCommand(const std::string& path) {
  return {"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", mediaPathArg(path)}, {}};
}
}  // namespace

bool getVideoInfo(const std::string& path, videoInfo& info, std::string* error) {
  auto result = platform::run(probeCommand(path), platform::Capture::Stdout);
  if (!result.succeeded()) {
    if (error != nullptr) *error = result.errorText();
    return false;
  }
  return parseVideoInfo(result.output, info, error);
}

}  // namespace corvane
