#include <sys/stat.h>

#include <limits>

#include "app/files.h"
#include "ffcmd/probe.h"
#include "mediatools/mediatools.h"

namespace corvane {

namespace {

using nlohmann::json;

// A member as text, or the fallback when the object lacks it (or holds null).
std::string memberText(const json& object, const char* key, const char* missing) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return missing;
  return jsonAsText(*it);
}

// A JSON number cut toward zero; nothing for any other kind. Values beyond the
// range are clamped rather than converted out of range.
std::optional<int64_t> wholeNumber(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (it->is_number_unsigned()) return it->get<uint64_t>() > static_cast<uint64_t>(kMax) ? kMax : it->get<int64_t>();
  if (it->is_number_integer()) return it->get<int64_t>();
  double d = it->get<double>();
  if (d >= 9.2e18) return kMax;
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

TrackInfo trackOf(const json& stream, int64_t index, const std::string& codec) {
  TrackInfo track;
  track.Index = index;
  track.Codec = codec;
  auto tags = stream.find("tags");
  if (tags != stream.end() && tags->is_object()) {
    track.Language = memberText(*tags, "language", "");
    track.Title = memberText(*tags, "title", "");
  }
  return track;
}

}  // namespace

platform::Command scanProbeCommand(const std::string& videoPath) {
  return {"ffprobe",
          {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", mediaPathArg(videoPath)},
          {}};
}

bool scanFromProbe(const std::string& probeJson, ScanResult& result) {
  json doc = json::parse(probeJson, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;

  auto format = doc.find("format");
  if (format != doc.end() && format->is_object()) {
    auto duration = format->find("duration");
    if (duration != format->end() && duration->is_string()) {
      result.Duration = leadingNumber(duration->get<std::string>());
      result.DurationStr = friendlyDuration(result.Duration);
    }
  }

  auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array()) return true;
  for (const auto& stream : *streams) {
    if (!stream.is_object()) continue;
    std::string type = memberText(stream, "codec_type", "<nil>");
    std::string codec = memberText(stream, "codec_name", "<nil>");
    if (type == "audio") {
      result.AudioTracks.push_back(trackOf(stream, static_cast<int64_t>(result.AudioTracks.size()), codec));
    } else if (type == "video") {
      // Every video stream overwrites these, so the last one listed decides.
      result.VideoCodec = codec;
      if (auto width = wholeNumber(stream, "width")) result.Width = *width;
      if (auto height = wholeNumber(stream, "height")) result.Height = *height;
    } else if (type == "subtitle") {
      result.SubTracks.push_back(trackOf(stream, static_cast<int64_t>(result.SubTracks.size()), codec));
    }
  }
  return true;
}

std::optional<ScanResult> ScanDirectory(const std::string& folder) {
  auto videos = findFiles(folder, videoExtensions());
  if (videos.empty()) return std::nullopt;
  const std::string& video = videos.front();

  auto probe = platform::run(scanProbeCommand(video), platform::Capture::Stdout);
  if (!probe.succeeded()) return std::nullopt;

  ScanResult result;
  if (!scanFromProbe(probe.output, result)) return std::nullopt;
  result.VideoFile = baseName(video);
  struct stat st {};
  if (stat(video.c_str(), &st) == 0) result.FileSize = friendlyFileSize(static_cast<int64_t>(st.st_size));

  auto subtitles = findFiles(folder, subtitleExtensions());
  if (!subtitles.empty()) result.SubFile = baseName(subtitles.front());
  return result;
}

}  // namespace corvane
