// Argument lists and names, compared argument for argument.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "mediatools/mediatools.h"

namespace corvane {
namespace {

using Args = std::vector<std::string>;

// A name gets "./" when it starts with a dash, which ffmpeg would read as an option, or has a
// colon before its first separator, which it would read as a protocol. Everything else, the empty
// string included, comes back unchanged.
TEST(MediaPathArg, OnlyPathsFfmpegWouldMisreadChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"/videos/-a [1].mkv", "/videos/-a [1].mkv"},  // full paths are never misread
      {"/v/a:b.mkv", "/v/a:b.mkv"},
      {"movie.mkv", "movie.mkv"},
      {"dir/a:b.mkv", "dir/a:b.mkv"},  // ":" after a separator is no protocol
      {"-movie.mkv", "./-movie.mkv"},
      {"-out/movie.mkv", "./-out/movie.mkv"},
      {"a:b.mkv", "./a:b.mkv"},
      {"subfile:x/y.mkv", "./subfile:x/y.mkv"},
      {"concat:a.mkv|b.mkv", "./concat:a.mkv|b.mkv"},
      {"-x", "./-x"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mediaPathArg(in), want) << in;
}

// The tag goes into file names, so a separator left in it would change the directory. Characters
// are replaced one for one and runs are not collapsed: "../../" is six characters and gives six
// dashes.
TEST(TimeTag, ColonsDotsAndSeparatorsBecomeDashes) {
  EXPECT_EQ(timeTag("00:02:30.5"), "00-02-30-5");
  EXPECT_EQ(timeTag("90"), "90");
  EXPECT_EQ(timeTag("../../etc/x"), "------etc-x");
  EXPECT_EQ(timeTag("1\\2"), "1-2");
}

TEST(ExtractAudioCommand, FormatTable) {
  struct Case {
    std::string word, shown, extension;
    Args codec;
  };
  // "FLAC" finds the flac row yet keeps the caller's spelling in word. Unknown or empty words fall
  // back to aac, whose row copies the stream instead of encoding it.
  const Case cases[] = {
      {"aac", "aac", ".aac", {"-c:a", "copy"}},    {"flac", "flac", ".flac", {"-c:a", "flac"}},
      {"FLAC", "FLAC", ".flac", {"-c:a", "flac"}}, {"mp3", "mp3", ".mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},
      {"ogg", "aac", ".aac", {"-c:a", "copy"}},    {"", "aac", ".aac", {"-c:a", "copy"}},
  };
  for (const auto& c : cases) {
    AudioFormat f = audioFormatFor(c.word);
    EXPECT_EQ(f.word, c.shown) << c.word;
    EXPECT_EQ(f.extension, c.extension) << c.word;
    // "0:a:0" takes the first audio stream of the first input, so video and further audio tracks
    // stay out of the output.
    Args want = {"-y", "-i", "/in/Movie.mkv", "-map", "0:a:0"};
    want.insert(want.end(), c.codec.begin(), c.codec.end());
    want.push_back("/out/Movie" + c.extension);
    EXPECT_EQ(extractAudioCommand("/in/Movie.mkv", f, "/out/Movie" + c.extension),
              (platform::Command{"ffmpeg", want, {}}))
        << c.word;
  }
}

TEST(ExtractSubtitleCommand, ExtensionTableNamesAndMaps) {
  // The match is case-sensitive, so "ASS" lands on the ".sub" fallback. So does "<nil>", the
  // placeholder subtitleCodecsFromProbe gives a stream without a codec name.
  const std::pair<std::string, std::string> table[] = {
      {"ass", ".ass"},      {"ssa", ".ass"},    {"srt", ".srt"},          {"subrip", ".srt"},
      {"mov_text", ".srt"}, {"webvtt", ".vtt"}, {"dvd_subtitle", ".sub"}, {"hdmv_pgs_subtitle", ".sub"},
      {"<nil>", ".sub"},    {"ASS", ".sub"},
  };
  for (const auto& [codec, ext] : table) EXPECT_EQ(subtitleExtension(codec), ext) << codec;

  const std::string codecs[] = {"ass", "subrip", "hdmv_pgs_subtitle"};
  const std::string names[] = {"Movie.track0.ass", "Movie.track1.srt", "Movie.track2.sub"};
  // n counts subtitle streams only, not all streams in the file: "0:s:1" is the second subtitle.
  // The same n goes into the output name, which keeps tracks of one movie apart.
  for (int n = 0; n < 3; ++n) {
    std::string name = subtitleOutputName("Movie", n, subtitleExtension(codecs[n]));
    EXPECT_EQ(name, names[n]);
    EXPECT_EQ(extractSubtitleCommand("/in/Movie.mkv", n, "/out/" + name),
              (platform::Command{
                  "ffmpeg",
                  {"-y", "-i", "/in/Movie.mkv", "-map", "0:s:" + std::to_string(n), "-c:s", "copy", "/out/" + name},
                  {}}));
  }
  EXPECT_EQ(
      subtitleProbeCommand("/in/Movie.mkv"),
      (platform::Command{"ffprobe", {"-v", "quiet", "-print_format", "json", "-show_streams", "/in/Movie.mkv"}, {}}));
}

TEST(SubtitleCodecsFromProbe, OnlySubtitleStreamsInOrder) {
  std::vector<std::string> codecs;
  // Entries that are no object, or whose codec_type is no string, are skipped without failing the
  // call. A subtitle without a name must keep its place as "<nil>": dropping it would move the
  // last codec from position 2 to 1, and "0:s:1" would then pick the wrong track.
  ASSERT_TRUE(subtitleCodecsFromProbe(R"({"streams":[
      {"codec_type":"video","codec_name":"h264"},
      {"codec_type":"subtitle","codec_name":"ass"},
      7,
      {"codec_type":"audio","codec_name":"aac"},
      {"codec_type":"subtitle"},
      {"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle"},
      {"codec_type":["subtitle"],"codec_name":"srt"}]})",
                                      codecs));
  EXPECT_EQ(codecs, (std::vector<std::string>{"ass", "<nil>", "hdmv_pgs_subtitle"}));
  // The vector still holds three codecs here, so this also shows that old contents are cleared. A
  // missing "streams" key counts as success with no subtitles.
  ASSERT_TRUE(subtitleCodecsFromProbe(R"({"format":{}})", codecs));
  EXPECT_TRUE(codecs.empty());
  EXPECT_FALSE(subtitleCodecsFromProbe("not json", codecs));
  // Valid JSON is not enough; the top level must be an object.
  EXPECT_FALSE(subtitleCodecsFromProbe("[1,2]", codecs));
  std::string error;
  EXPECT_FALSE(subtitleCodecsFromProbe("not json", codecs, &error));
  EXPECT_EQ(error, "invalid JSON from ffprobe");
}

TEST(EditMetadataCommand, TagsOnlyForNonEmptyTexts) {
  // ".meta" goes in front of the last extension only, and the extension keeps its case.
  EXPECT_EQ(metadataOutputName("/v/film.mp4"), "film.meta.mp4");
  EXPECT_EQ(metadataOutputName("/v/film"), "film.meta");
  EXPECT_EQ(metadataOutputName("/v/a.b.MKV"), "a.b.meta.MKV");

  struct Case {
    std::string title, date, comment;
    Args middle;
  };
  // Each text travels as one argument, so spaces, quotes and further equals signs pass through
  // without trimming or escaping. An empty text adds no tag at all.
  const Case cases[] = {
      {"", "", "", {}},
      {"T", "", "", {"-metadata", "title=T"}},
      {"", "2024", "", {"-metadata", "date=2024"}},
      {"", "", " c ", {"-metadata", "comment= c "}},
      {"标题 \"x\"",
       "2024",
       "a=b",
       {"-metadata", "title=标题 \"x\"", "-metadata", "date=2024", "-metadata", "comment=a=b"}},
  };
  for (const auto& c : cases) {
    Args want = {"-y", "-i", "/v/film.mp4"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), {"-c", "copy", "/out/film.meta.mp4"});
    EXPECT_EQ(editMetadataCommand("/v/film.mp4", c.title, c.date, c.comment, "/out/film.meta.mp4"),
              (platform::Command{"ffmpeg", want, {}}));
  }
}

TEST(TrimCommand, NamesAndBothModes) {
  const std::tuple<std::string, std::string, std::string, std::string> names[] = {
      {"/v/movie.mkv", "00:01:00", "00:02:30.5", "movie.trim(00-01-00_00-02-30-5).mkv"},
      {"/v/clip.mp4", "00:00:00", "00:01:00", "clip.trim(00-00-00_00-01-00).mp4"},
      {"/v/clip.mp4", "1:30", "2:00.250", "clip.trim(1-30_2-00-250).mp4"},
      {"/v/noext", "1", "2", "noext.trim(1_2)"},
  };
  for (const auto& [video, start, end, want] : names) EXPECT_EQ(trimOutputName(video, start, end), want);

  // The flag chooses stream copy. Without it no codec option is given, and ffmpeg re-encodes with
  // its defaults for the output format.
  EXPECT_EQ(
      trimCommand("/v/clip.mp4", "00:00:01", "00:00:02", true, "/o/x.mp4"),
      (platform::Command{
          "ffmpeg", {"-y", "-i", "/v/clip.mp4", "-ss", "00:00:01", "-to", "00:00:02", "-c", "copy", "/o/x.mp4"}, {}}));
  EXPECT_EQ(
      trimCommand("/v/clip.mp4", "00:00:01", "00:00:02", false, "/o/x.mp4"),
      (platform::Command{"ffmpeg", {"-y", "-i", "/v/clip.mp4", "-ss", "00:00:01", "-to", "00:00:02", "/o/x.mp4"}, {}}));
}

TEST(GridCommand, RateFilterAndName) {
  // The rate is columns times rows over the duration cut to whole seconds: 4 * 3 = 12 and 5400.9
  // becomes 5400. A clip under one second therefore gives a zero denominator.
  EXPECT_EQ(gridRateText(4, 3, 5400.9), "12/5400");
  EXPECT_EQ(gridRateText(5, 4, 1800), "20/1800");
  EXPECT_EQ(gridRateText(4, 3, 0.5), "12/0");
  // Huge grids must not overflow; ffmpeg rejects the result itself.
  EXPECT_EQ(gridRateText(INT64_MAX, 2, 10), "18446744073709551614/10");
  // 1e300 does not fit a 64-bit integer, so the duration is clamped to the largest signed value
  // before it is printed.
  EXPECT_EQ(gridRateText(2, 2, 1e300), "4/9223372036854775807");

  std::string filter = gridFilter(gridRateText(5, 4, 1800), 5, 4);
  // 20 frames over 1800 seconds is one every 90 seconds, just enough to fill the 5x4 tile. The -1
  // lets ffmpeg derive the height from the aspect ratio.
  EXPECT_EQ(filter, "fps=20/1800,scale=240:-1,tile=5x4");
  EXPECT_EQ(gridOutputName("/v/show.mp4", 5, 4), "show_preview_5x4.jpg");
  EXPECT_EQ(gridCommand("/v/show.mp4", filter, "/o/show_preview_5x4.jpg"),
            (platform::Command{
                "ffmpeg",
                {"-y", "-i", "/v/show.mp4", "-vf", filter, "-frames:v", "1", "-q:v", "2", "/o/show_preview_5x4.jpg"},
                {}}));
}

TEST(ScreenshotCommand, TimeCodeNameAndSeekBeforeInput) {
  // Empty text means 30 seconds in. The name and the command each take the resolved time, so the
  // default is applied before either is built.
  EXPECT_EQ(screenshotTime(""), "00:00:30");
  EXPECT_EQ(screenshotTime("90"), "90");
  EXPECT_EQ(screenshotOutputName("/v/film.mkv", screenshotTime("")), "film_00-00-30.jpg");
  EXPECT_EQ(screenshotOutputName("/v/film.mkv", "00:01:15.5"), "film_00-01-15-5.jpg");
  EXPECT_EQ(screenshotOutputName("/v/film.mkv", "90"), "film_90.jpg");
  // With -ss ahead of -i ffmpeg seeks in the input instead of decoding and discarding everything
  // up to that point. trimCommand places it after the input.
  EXPECT_EQ(screenshotCommand("/v/film.mkv", "00:00:30", "/o/film_00-00-30.jpg"),
            (platform::Command{
                "ffmpeg",
                {"-y", "-ss", "00:00:30", "-i", "/v/film.mkv", "-frames:v", "1", "-q:v", "2", "/o/film_00-00-30.jpg"},
                {}}));
}

// ffmpeg's image writer treats a percent sign in the output name as a numbering pattern. "-update
// 1" makes it write to one fixed name; the plain names in the tests above get no such option.
TEST(PictureCommands, PercentInNameIsWrittenLiterally) {
  auto shot = screenshotCommand("/v/50%d.mkv", "1", "/o/50%d_1.jpg");
  EXPECT_EQ(shot.args, (Args{"-y", "-ss", "1", "-i", "/v/50%d.mkv", "-frames:v", "1", "-q:v", "2", "-update", "1",
                             "/o/50%d_1.jpg"}));
  auto grid = gridCommand("/v/50%.mkv", "f", "/o/50%_preview_4x3.jpg");
  EXPECT_EQ(Args(grid.args.end() - 3, grid.args.end()), (Args{"-update", "1", "/o/50%_preview_4x3.jpg"}));
}

// The builders prefix paths themselves, inputs and outputs alike, so callers pass names as they
// are. Times are not paths: the start "-1" stays untouched.
TEST(Commands, RelativePathsThatLookLikeOptionsArePrefixed) {
  EXPECT_EQ(screenshotCommand("-v.mkv", "1", "-o/-v_1.jpg").args,
            (Args{"-y", "-ss", "1", "-i", "./-v.mkv", "-frames:v", "1", "-q:v", "2", "./-o/-v_1.jpg"}));
  EXPECT_EQ(scanProbeCommand("a:b.mkv").args.back(), "./a:b.mkv");
  EXPECT_EQ(trimCommand("-v.mkv", "-1", "2", true, "o.mkv").args,
            (Args{"-y", "-i", "./-v.mkv", "-ss", "-1", "-to", "2", "-c", "copy", "o.mkv"}));
}

}  // namespace
}  // namespace corvane
