// Batches with subtitles as found in the wild: legacy encodings and UTF-16 handed to
// ffmpeg as UTF-8, WebVTT files, fonts in a "Fonts" folder.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "batch/batch.h"
#include "tests/batch/batch_env.h"

namespace corvane {
namespace {

using testing::BatchHost;
using testing::listNames;
using testing::probeStreams;
using testing::putVideo;
using testing::streamsOfType;
using Names = std::vector<std::string>;

// The temporary UTF-8 copies go to a folder of this program's own, so that a check
// for leftovers sees only them. Set before GLib first reads TMPDIR (it caches it).
struct PrivateTmp {
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
  // the real folder name afterwards. If it fails, path stays empty and TMPDIR is left as it was.
  PrivateTmp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tmp-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path = pattern;
    setenv("TMPDIR", path.c_str(), 1);
  }
  // An empty path means no folder was made, so nothing is removed. The error_code overload reports
  // a failed removal without throwing, which a destructor must not do.
  ~PrivateTmp() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};
// A namespace-scope object is built before the tests run and destroyed after them, so TMPDIR is
// set in time and the folder outlives every batch.
const PrivateTmp privateTmp;

// Turns UTF-8 literals into the bytes of another encoding. The length comes from written because
// UTF-16 text contains zero bytes, at which a plain C string would end. Naming the byte order, as
// in UTF-16LE, yields no byte order mark, so callers put one in front themselves.
std::string encode(const std::string& utf8, const char* to) {
  gsize written = 0;
  gchar* out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), to, "UTF-8", nullptr, &written, nullptr);
  std::string result(out != nullptr ? out : "", written);
  g_free(out);
  return result;
}

const std::string kChineseSrt =
    "1\n00:00:00,000 --> 00:00:01,000\n你好，世界\n\n2\n00:00:01,000 --> 00:00:01,900\n我们明天见\n";
// The style name is Chinese too, so a test can check that a Dialogue line's style field survives
// conversion along with its text.
const std::string kChineseAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: 默认,Arial,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,0,0,0,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:01.50,默认,,0,0,0,,你好，世界\n";
// The timestamps leave out the hours and the first cue carries a setting, both of which WebVTT
// allows and SRT does not.
const std::string kVtt = "WEBVTT\n\n00:00.000 --> 00:01.000 align:start\n你好，世界\n\n00:01.000 --> 00:01.900\n再见\n";

class EncodingBatchTest : public testing::BatchFixture {
 public:
  // Set after the base SetUp so that it has the last word. With deletion on, an empty input folder
  // shows that a pair succeeded, and files still there show that it was kept.
  void SetUp() override {
    BatchFixture::SetUp();
    options.SourceAction = "delete";
  }
  // Checking after each test ties a leftover copy to the test that made it, including tests that
  // expect a failure.
  void TearDown() override {
    for (const auto& name : listNames(privateTmp.path)) {
      EXPECT_FALSE(name.starts_with("corvane-sub-")) << "temporary copies left behind: " << name;
    }
  }

  void file(const std::string& name, const std::string& content) { writeWholeFile(in + "/" + name, content); }
  std::string outPath(const std::string& name) const { return out + "/" + name; }

  // The first subtitle track of a file, read back by ffmpeg in the given format.
  static std::string extract(const std::string& path, const char* format) {
    // Only standard output is captured, so messages from ffmpeg do not mix with the subtitle text
    // that callers search and validate.
    auto r = platform::run({"ffmpeg", {"-v", "error", "-i", path, "-map", "0:s:0", "-f", format, "-"}, {}},
                           platform::Capture::Stdout);
    EXPECT_TRUE(r.succeeded()) << path;
    return r.output;
  }

};

TEST_F(EncodingBatchTest, LegacyAndUtf16SubtitlesAreMuxedAsUtf8) {
  // One round: the file name and raw bytes to write, the container to ask for, the codec expected
  // in it, the format used to read the track back, and a piece of text that must survive.
  struct Case {
    const char* name;
    std::string bytes;
    const char* format;
    const char* codec;
    const char* extractAs;
    const char* text;
  };
  // The same GBK file is expected as subrip in MKV but as mov_text in MP4, so the codec follows
  // the container as well as the source.
  const std::vector<Case> cases = {
      {"Movie.chs.srt", encode(kChineseSrt, "GBK"), "mkv", "subrip", "srt", "我们明天见"},
      {"Movie.chs.srt", encode(kChineseSrt, "GBK"), "mp4", "mov_text", "srt", "我们明天见"},
      {"Movie.tc.srt", encode("1\n00:00:00,000 --> 00:00:01,000\n這個世界\n", "BIG5"), "mkv", "subrip", "srt",
       "這個世界"},
      {"Movie.chs.ass", "\xFF\xFE" + encode(kChineseAss, "UTF-16LE"), "mkv", "ass", "ass", "默认,,0,0,0,,你好，世界"},
      {"Movie.chs.vtt", kVtt, "mkv", "webvtt", "srt", "你好，世界"},
      {"Movie.chs.vtt", encode(kVtt, "GB18030"), "mp4", "mov_text", "srt", "再见"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " → " + c.format);
    // Both folders are emptied each round; otherwise an output with the same name from an earlier
    // case could satisfy the checks.
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(in);
    putVideo(in + "/Movie.mp4");
    file(c.name, c.bytes);
    options.Format = c.format;
    ASSERT_TRUE(ProcessFiles(app, options)) << host.logLines().back();
    const std::string output = outPath(std::string("Movie.内封中字.") + c.format);
    auto subs = streamsOfType(probeStreams(output), "subtitle");
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0]["codec_name"], c.codec);
    // Only the .tc. name expects zho; the .chs. names expect chi.
    EXPECT_EQ(subs[0]["tags"]["language"], std::string(c.name).find(".tc.") != std::string::npos ? "zho" : "chi");
    const std::string text = extract(output, c.extractAs);
    // Finding the text is not enough: this also fails if any other part of the track still holds
    // bytes that are not UTF-8.
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(listNames(in), Names{});  // the sources went only after a good output
  }
}

TEST_F(EncodingBatchTest, HardsubReadsLegacyAndUtf16Subtitles) {
  // Burned-in text becomes part of the picture and leaves no track to read back, so this test
  // relies on the result, the final log line and the output names.
  options.Hardsub = true;
  options.Encoder = "cpu";
  options.Codec = "h264";
  options.Preset = "ultrafast";
  options.CRF = 30;
  putVideo(in + "/A.mp4");
  file("A.srt", encode(kChineseSrt, "GBK"));
  putVideo(in + "/B.mp4");
  // Big-endian here, while the muxing test covers little-endian; the leading mark differs to
  // match.
  file("B.ass", "\xFE\xFF" + encode(kChineseAss, "UTF-16BE"));
  EXPECT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.loggedPrefix("ok: 全部完成")) << host.logLines().back();
  EXPECT_EQ(listNames(out), (Names{"A.硬压中字.mp4", "B.硬压中字.mp4"}));
}

TEST_F(EncodingBatchTest, UndecodableSubtitleFailsThePairAndKeepsIt) {
  putVideo(in + "/Movie.mp4");
  file("Movie.srt", encode(kChineseSrt, "GBK"));
  // The GBK bytes are not valid UTF-8, so naming that encoding outright must end in an error and
  // not in a guess at another one.
  options.SubtitleEncoding = "UTF-8";
  auto contents = [&] {
    std::string video, sub;
    readWholeFile(in + "/Movie.mp4", video);
    readWholeFile(in + "/Movie.srt", sub);
    return video + '\0' + sub;
  };
  const std::string before = contents();
  EXPECT_FALSE(ProcessFiles(app, options));
  EXPECT_TRUE(host.loggedPrefix("error: 无法读取字幕: Movie.srt: 不是有效的 UTF-8 文本"));
  EXPECT_EQ(listNames(in), (Names{"Movie.mp4", "Movie.srt"}));
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the bytes of a
  // whole video.
  EXPECT_TRUE(contents() == before) << "a source changed";
  EXPECT_EQ(listNames(out), Names{});
  // The right choice works.
  options.SubtitleEncoding = "GB18030";
  // GB18030 extends GBK, so the same untouched file now decodes. This run also depends on the
  // failed one having kept its sources.
  EXPECT_TRUE(ProcessFiles(app, options));
}

TEST_F(EncodingBatchTest, FontsSubfolderIsAttachedAndTheMissingFontHintComesOnce) {
  putVideo(in + "/A.mp4");
  file("A.srt", kChineseSrt);
  // The odd capitals here and in y.TTF check that folder name and extension are matched without
  // regard to case.
  std::filesystem::create_directories(in + "/FoNtS");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", in + "/FoNtS/x.ttf");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", in + "/FoNtS/y.TTF");
  options.Format = "mkv";
  options.EmbedFonts = true;
  options.FontMode = "folder";  // every font file of the folder, whatever the subtitle names
  ASSERT_TRUE(ProcessFiles(app, options));
  EXPECT_TRUE(host.logged("info: 模式: 软封  格式: MKV  嵌入2字体"));
  // Two font files went in, so the log says 2 and the MKV must hold two attachment streams.
  EXPECT_EQ(streamsOfType(probeStreams(outPath("A.内封中字.mkv")), "attachment").size(), 2u);

  // The first run deleted A's sources, so the second batch holds just B and C. Both lack fonts,
  // which is what makes a hint repeated for each pair show up as a count of 2.
  std::filesystem::remove_all(in + "/FoNtS");
  putVideo(in + "/B.mp4");
  file("B.srt", kChineseSrt);
  putVideo(in + "/C.mp4");
  file("C.srt", kChineseSrt);
  // A fresh host starts with an empty log, so the count below covers the second run alone.
  BatchHost second;
  app.startup(&second);
  // Missing fonts only cause a warning; the batch must still succeed.
  ASSERT_TRUE(ProcessFiles(app, options));
  auto logs = second.logLines();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "warn: 未在输入目录找到字体文件（.ttf/.otf/.ttc），已跳过嵌入"), 1);
}

}  // namespace
}  // namespace corvane
