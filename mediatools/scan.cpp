
/*
 * Describes one video of a folder: the first one listed is probed with ffprobe, scanFromProbe
 * fills in what the JSON report holds, and ScanDirectory adds the names and the file size. No
 * video, a failed run or an unreadable report gives nullopt.
 */
#include "app/listing.h"
#include "ffcmd/probereport.h"
#include "mediatools/mediatools.h"
#include "platform/filesystem.h"

namespace corvane {

namespace {

// The index counts tracks of one kind, not streams of the file: video, audio, audio, subtitle
// gives audio 0 and 1 and subtitle 0.
TrackInfo trackOf(const ProbeStream& stream, size_t index) {
  TrackInfo track;
  track.Index = static_cast<int64_t>(index);
  track.Codec = stream.codecName;
  track.Language = stream.language;
  track.Title = stream.title;
  return track;
}

}  // namespace

platform::Command scanProbeCommand(const std::string& videoPath) {
  return {"ffprobe",
          {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", mediaPathArg(videoPath)},
          {}};
}

bool scanFromProbe(const std::string& probeJson, ScanResult& result, std::string* error) {
  auto report = readProbeReport(probeJson, error);
  if (!report) return false;
  // Without a duration in the report, both duration fields keep their defaults.
  if (report->durationText) {
    result.Duration = report->duration;
    result.DurationStr = friendlyDuration(result.Duration);
  }
  for (const auto& stream : report->streams) {
    if (stream.codecType == "audio") {
      result.AudioTracks.push_back(trackOf(stream, result.AudioTracks.size()));
    } else if (stream.codecType == "video") {
      // Every video stream overwrites these, so the last one listed decides.
      result.VideoCodec = stream.codecName;
      // A video stream that reports no size leaves the values of an earlier one in place.
      if (stream.width) result.Width = *stream.width;
      if (stream.height) result.Height = *stream.height;
    } else if (stream.codecType == "subtitle") {
      result.SubTracks.push_back(trackOf(stream, result.SubTracks.size()));
    }
  }
  return true;
}

std::optional<ScanResult> ScanDirectory(const std::string& folder, const CallRights& rights) {
  auto videos = findFiles(folder, videoExtensions(), rights);
  if (videos.empty()) return std::nullopt;
  const std::string& video = videos.front();

  auto probe = platform::run(scanProbeCommand(video), platform::Capture::Stdout);
  if (!probe.succeeded()) return std::nullopt;

  ScanResult result;
  if (!scanFromProbe(probe.output, result)) return std::nullopt;
  result.VideoFile = baseName(video);
  if (const auto st = platform::fileStatus(video); st.exists()) result.FileSize = friendlyFileSize(st.size);

  // The first subtitle listed is taken; its name is not compared with the video's.
  auto subtitles = findFiles(folder, subtitleExtensions(), rights);
  if (!subtitles.empty()) result.SubFile = baseName(subtitles.front());
  return result;
}

}  // namespace corvane
