/*
 * Checks folder scanning at three levels: called by name through the bridge, which yields JSON;
 * called directly as ScanDirectory; and as scanFromProbe, which fills a ScanResult from report
 * text without touching a file or a process. Real sample videos cover the choice of files and the
 * order of tracks, while recorded reports cover value types that a real video would hardly
 * produce. When there is nothing to scan, JSON shows null and the direct call an empty optional.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "hosts/bridge.h"
#include "app/listing.h"
#include "app/operations.h"
#include "media_env.h"
#include "mediatools/mediatools.h"

namespace corvane {
namespace {

using mediatest::media;
using mediatest::TempDir;

json scanJson(const std::string& folder) {
  App app;
  auto outcome = bridgeOperations().call(app, "ScanDirectory", json::array({folder}));
  // A null result is still a call that ran, so a bridge failure is reported here and cannot pass
  // for an empty folder.
  EXPECT_TRUE(outcome.ran) << outcome.error;
  return outcome.result;
}

TEST(ScanDirectory, FirstVideoByNameAndFirstSubtitleFile) {
  TempDir dir;
  // The later name is copied first, so taking files in order of creation would pick the wrong one.
  // It also has two audio and two subtitle tracks, so a wrong choice shows in the track lists as
  // well.
  mediatest::copyFile(media().tracks, dir / "b.mkv");
  mediatest::copyFile(media().clip, dir / "a.mp4");
  mediatest::writeFile(dir / "z other.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  mediatest::writeFile(dir / "notes.txt", "");

  json r = scanJson(dir.path());
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_EQ(r["videoFile"], "a.mp4");
  EXPECT_EQ(r["width"], 160);
  EXPECT_EQ(r["height"], 120);
  EXPECT_NEAR(r["duration"].get<double>(), 3.0, 0.2);
  EXPECT_EQ(r["durationStr"], friendlyDuration(r["duration"].get<double>()));
  EXPECT_EQ(r["videoCodec"], "h264");
  EXPECT_EQ(r["fileSize"], friendlyFileSize(static_cast<int64_t>(std::filesystem::file_size(dir / "a.mp4"))));
  ASSERT_EQ(r["audioTracks"].size(), 1u);
  EXPECT_EQ(r["audioTracks"][0]["index"], 0);
  EXPECT_EQ(r["audioTracks"][0]["codec"], "aac");
  EXPECT_TRUE(r["subTracks"].is_null()) << "no subtitle stream must give null, not []";
  // The subtitle file need not share the video's name.
  EXPECT_EQ(r["subFile"], "z other.srt");
}

TEST(ScanDirectory, TracksWithLanguagesAndTitles) {
  TempDir dir;
  mediatest::copyFile(media().tracks, dir / "Movie.mkv");
  auto result = ScanDirectory(dir.path());
  ASSERT_TRUE(result.has_value());
  // Subtitle streams inside the video do not count as a subtitle file.
  EXPECT_EQ(result->SubFile, "");

  struct Want {
    int64_t index;
    std::string codec, language, title;
  };
  auto check = [](const std::vector<TrackInfo>& got, const std::vector<Want>& want) {
    // A wrong count must stop here, before got[i] reads past the end. ASSERT leaves just the
    // lambda, so the second list is still checked.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].Index, want[i].index);
      EXPECT_EQ(got[i].Codec, want[i].codec);
      EXPECT_EQ(got[i].Language, want[i].language);
      EXPECT_EQ(got[i].Title, want[i].title);
    }
  };
  // Index counts within one kind of track and starts again at 0 for subtitles; it is not the
  // stream's position in the container.
  check(result->AudioTracks, {{0, "aac", "eng", ""}, {1, "aac", "jpn", "Japanese"}});
  check(result->SubTracks, {{0, "ass", "chi", "Signs"}, {1, "subrip", "eng", ""}});
}

TEST(ScanDirectory, NullWhenThereIsNothingToScan) {
  TempDir noVideo;
  mediatest::writeFile(noVideo / "a.srt", "");
  EXPECT_TRUE(scanJson(noVideo.path()).is_null());
  EXPECT_TRUE(scanJson(noVideo / "missing").is_null());

  TempDir damaged;
  mediatest::copyFile(media().damaged, damaged / "a.mkv");
  mediatest::copyFile(media().clip, damaged / "b.mp4");  // only the first video counts
  EXPECT_TRUE(scanJson(damaged.path()).is_null());
}

TEST(ScanDirectory, NullWithoutFfprobe) {
  TempDir dir;
  mediatest::copyFile(media().clip, dir / "a.mp4");
  TempDir emptyBin;
  mediatest::ScopedPath path(emptyBin.path());
  // Without ffprobe the scan gives no value at all, rather than a partial result holding just the
  // file names.
  EXPECT_FALSE(ScanDirectory(dir.path()).has_value());
}

TEST(ScanDirectory, OddFolderAndFileNames) {
  TempDir dir;
  const std::string folder = dir / "-in [1] 'q' \"d\" 视频";
  std::filesystem::create_directories(folder);
  mediatest::copyFile(media().clip, folder + "/-a [x] 'q' \"d\" 电影.mp4");
  auto result = ScanDirectory(folder);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->VideoFile, "-a [x] 'q' \"d\" 电影.mp4");
  EXPECT_EQ(result->Width, 160);
}

// Members of other kinds, missing members and several video streams, on recorded reports.
TEST(ScanFromProbe, RecordedReports) {
  ScanResult r;
  // Entries of the wrong kind are passed over or turned into text; they do not make the whole
  // report fail.
  ASSERT_TRUE(scanFromProbe(R"({
    "format": {"duration": "5400.123000"},
    "streams": [
      {"codec_type": "video", "codec_name": "h264", "width": 1920, "height": 1080},
      "not an object",
      {"codec_type": "audio", "tags": {"language": "und"}},
      {"codec_type": "audio", "codec_name": "ac3", "tags": {"language": 7, "title": true}},
      {"codec_type": "audio", "codec_name": 12, "tags": "not an object"},
      {"codec_type": "attachment", "codec_name": "ttf"},
      {"codec_type": "video", "codec_name": "mjpeg", "width": 320.9, "height": "240"},
      {"codec_type": "subtitle", "codec_name": "ass", "tags": {"title": null}}
    ]})",
                            r));
  EXPECT_DOUBLE_EQ(r.Duration, 5400.123);
  EXPECT_EQ(r.DurationStr, "90 分钟");
  // The last video stream decides; a height that is no number leaves the earlier one.
  EXPECT_EQ(r.VideoCodec, "mjpeg");
  // 320.9 loses its fraction. The second video's height is the string "240", so 1080 from the
  // first stays, and the result mixes both streams: 320x1080.
  EXPECT_EQ(r.Width, 320);
  EXPECT_EQ(r.Height, 1080);
  ASSERT_EQ(r.AudioTracks.size(), 3u);
  // A missing codec name becomes the text "<nil>", whereas a missing or null title becomes an
  // empty string. Numbers and booleans are written out as text.
  EXPECT_EQ(r.AudioTracks[0].Codec, "<nil>");
  EXPECT_EQ(r.AudioTracks[0].Language, "und");
  EXPECT_EQ(r.AudioTracks[0].Title, "");
  EXPECT_EQ(r.AudioTracks[1].Language, "7");
  EXPECT_EQ(r.AudioTracks[1].Title, "true");
  // The third audio stream is at position 4 of the list, counted from 0, yet its Index is 2,
  // because other kinds of entries are not counted.
  EXPECT_EQ(r.AudioTracks[2].Index, 2);
  EXPECT_EQ(r.AudioTracks[2].Codec, "12");
  EXPECT_EQ(r.AudioTracks[2].Language, "");
  ASSERT_EQ(r.SubTracks.size(), 1u);
  EXPECT_EQ(r.SubTracks[0].Index, 0);
  EXPECT_EQ(r.SubTracks[0].Title, "");
}

TEST(ScanFromProbe, DurationRules) {
  struct Case {
    std::string json;
    double duration;
    std::string text;
  };
  // The duration counts only when it is a string, and its leading number is used: " 61.5abc" gives
  // 61.5, shown as 1 minute 1 second. "N/A" gives 0 with a text for zero seconds, while an absent
  // or non-string value leaves the text empty.
  const Case cases[] = {
      {R"({"format":{"duration":"N/A"}})", 0, "0 秒"},
      {R"({"format":{"duration":" 61.5abc"}})", 61.5, "1 分 1 秒"},
      {R"({"format":{}})", 0, ""},
      {R"({"format":{"duration":12.5}})", 0, ""},
      {R"({"format":"x"})", 0, ""},
      {R"({})", 0, ""},
  };
  for (const auto& c : cases) {
    ScanResult r;
    ASSERT_TRUE(scanFromProbe(c.json, r)) << c.json;
    EXPECT_DOUBLE_EQ(r.Duration, c.duration) << c.json;
    EXPECT_EQ(r.DurationStr, c.text) << c.json;
  }
  ScanResult huge;
  ASSERT_TRUE(scanFromProbe(R"({"streams":[{"codec_type":"video","width":1e300,"height":-1e300}]})", huge));
  // Values outside the int64_t range are held at its limits. A plain cast of such a double would
  // be undefined behaviour.
  EXPECT_EQ(huge.Width, INT64_MAX);
  EXPECT_EQ(huge.Height, INT64_MIN);

  ScanResult bad;
  EXPECT_FALSE(scanFromProbe("", bad));
  EXPECT_FALSE(scanFromProbe("[]", bad));
  EXPECT_FALSE(scanFromProbe("{\"format\":", bad));
  std::string error;
  EXPECT_FALSE(scanFromProbe("[]", bad, &error));
  EXPECT_EQ(error, "ffprobe output is not a JSON object");
}

}  // namespace
}  // namespace corvane
