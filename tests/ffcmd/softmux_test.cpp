/*
 * Pins down the ffmpeg command line and the log lines that soft-muxing derives from a set of
 * options, without starting ffmpeg. Most tests fill a ProcessOptions, hand it with made-up paths
 * to buildSoftMuxCmd and compare the arguments, whole or by runs and counts. Whole lists make the
 * order part of the contract: inputs, codecs, maps, chapters, disposition, track tags, then the
 * output last. Tests about a folder's fonts write one-byte files into a temporary directory, which
 * is enough because the lookup there goes by file name.
 */
#include "ffcmd/softmux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/listing.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using Args = std::vector<std::string>;

// Rows with no match show that a piece of the name must equal a tag whole: english, chs2 and cn
// all give und. Case is ignored, the directory does not count (/dir.en/Movie), and neither does
// the extension (x.en), while a bare name such as en does. With two tags present, show.en.sc gives
// English but a_en.zh gives Chinese, so neither the first nor the last piece simply wins.
TEST(DetectSubLang, Table) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/a/Movie.chs.srt", "chi", "简体中文"},
      {"/a/Movie.SC.ass", "chi", "简体中文"},
      {"Movie.zh.srt", "chi", "简体中文"},
      {"Movie.TC.srt", "zho", "繁體中文"},
      {"Movie.big5.srt", "zho", "繁體中文"},
      {"Movie.eng.srt", "eng", "English"},
      {"Movie.jp.ass", "jpn", "日本語"},
      {"Movie.kor.ass", "kor", "한국어"},
      {"Movie.2020.srt", "und", ""},
      {"Movie.english.srt", "und", ""},
      {"Movie.chs2.srt", "und", ""},
      {"Movie.cn.srt", "und", ""},
      {"show.en.sc.srt", "eng", "English"},
      {"a_en.zh.srt", "chi", "简体中文"},
      {"Movie_jpn.srt", "jpn", "日本語"},
      {"Movie-kr.srt", "kor", "한국어"},
      {"Movie_x-tw.srt", "zho", "繁體中文"},
      {"D:\\subs\\Film.ENG.srt", "eng", "English"},
      {"/dir.en/Movie", "und", ""},
      {"en", "eng", "English"},
      {"x.en", "und", ""},
  };
  for (const auto& [path, code, title] : cases) {
    auto [c, t] = detectSubLang(path);
    EXPECT_EQ(c, code) << path;
    EXPECT_EQ(t, title) << path;
  }
}

// An AudioTrackIndex of -1 asks for no particular track, which the expected lists show as 0:a?
// where an index of 2 gives 0:a:2?. The tests that compare whole lists start from these options
// and change just what their case is about.
ProcessOptions plain() {
  ProcessOptions o;
  o.AudioTrackIndex = -1;
  return o;
}

TEST(BuildSoftMuxCmd, RelativeNamesFfmpegWouldMisreadStayFiles) {
  struct Case {
    std::string video, sub, output;
    std::string wantVideo, wantSub, wantOutput;
  };
  // ffmpeg takes a leading dash for an option and a word before a colon for a protocol, so such
  // relative names get ./ in front. In the third row a directory comes first, so the dash or colon
  // can no longer be misread and the path must stay as it was.
  const Case cases[] = {
      {"-v.mkv", "-v.srt", "-o.mp4", "./-v.mkv", "./-v.srt", "./-o.mp4"},
      {"concat:a.mkv|b.mkv", "subfile:x.srt", "pipe:1.mp4", "./concat:a.mkv|b.mkv", "./subfile:x.srt", "./pipe:1.mp4"},
      {"d/-v.mkv", "d/a:b.srt", "/o/-x.mp4", "d/-v.mkv", "d/a:b.srt", "/o/-x.mp4"},
  };
  for (const auto& c : cases) {
    auto args = buildSoftMuxCmd(c.video, {c.sub}, c.output, plain()).args;
    // Positions 2 and 4 hold for one subtitle without an offset: -y -i video -i subtitle. The size
    // check stops the test before those indexes could run past the end.
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[2], c.wantVideo);
    EXPECT_EQ(args[4], c.wantSub);
    EXPECT_EQ(args.back(), c.wantOutput);
  }
}

// The baseline for one untagged SRT in MP4. Subtitles turn into mov_text, the language is und, and
// the title falls back to a fixed text that handler_name repeats.
TEST(BuildSoftMuxCmd, OneSubtitleMp4EverythingOff) {
  auto cmd = buildSoftMuxCmd("/in/v.mkv", {"/in/v.srt"}, "/out/v.mp4", plain());
  EXPECT_EQ(cmd.program, "ffmpeg");
  EXPECT_EQ(cmd.workingDir, "");
  // The question mark in 0:a? lets a video without sound through, whereas 0:v has none, so ffmpeg
  // fails when there is no video stream.
  EXPECT_EQ(cmd.args, (Args{"-y",
                            "-i",
                            "/in/v.mkv",
                            "-i",
                            "/in/v.srt",
                            "-c:v",
                            "copy",
                            "-c:a",
                            "copy",
                            "-c:s",
                            "mov_text",
                            "-map",
                            "0:v",
                            "-map",
                            "0:a?",
                            "-map",
                            "1:s",
                            "-map_chapters",
                            "0",
                            "-disposition:s:0",
                            "default",
                            "-metadata:s:s:0",
                            "language=und",
                            "-metadata:s:s:0",
                            "title=Halvora专用字幕",
                            "-metadata:s:s:0",
                            "handler_name=Halvora专用字幕",
                            "/out/v.mp4"}));
}

TEST(BuildSoftMuxCmd, Variants) {
  struct Case {
    const char* name;
    std::vector<std::string> subs;
    std::string output;
    // Applied on top of plain(), so a case states just its difference from the baseline.
    std::function<void(ProcessOptions&)> set;
    Args expected;
  };
  // -itsoffset affects the one input that follows it, so it is repeated before each subtitle. Two
  // counts run side by side: -map counts inputs, where the video is 0, and -metadata:s:s: counts
  // output subtitle tracks from 0. The second subtitle is therefore 2:s in the map and s:s:1 in
  // its tags. The first track alone becomes the default, and MKV gets no handler_name.
  const std::vector<Case> cases = {
      {"offset before every subtitle input, mkv copies subtitles",
       {"/i/a.chs.ass", "/i/a.eng.srt", "/i/a.srt"},
       "/o/a.MKV",
       [](ProcessOptions& o) { o.SubtitleOffset = -0.5; },
       {"-y",
        "-i",
        "/i/v.mkv",
        "-itsoffset",
        "-0.500",
        "-i",
        "/i/a.chs.ass",
        "-itsoffset",
        "-0.500",
        "-i",
        "/i/a.eng.srt",
        "-itsoffset",
        "-0.500",
        "-i",
        "/i/a.srt",
        "-c:v",
        "copy",
        "-c:a",
        "copy",
        "-c:s",
        "copy",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map",
        "1:s",
        "-map",
        "2:s",
        "-map",
        "3:s",
        "-map_chapters",
        "0",
        "-disposition:s:0",
        "default",
        "-metadata:s:s:0",
        "language=chi",
        "-metadata:s:s:0",
        "title=简体中文",
        "-metadata:s:s:1",
        "language=eng",
        "-metadata:s:s:1",
        "title=English",
        "-metadata:s:s:2",
        "language=und",
        "-metadata:s:s:2",
        "title=Halvora专用字幕",
        "/o/a.MKV"}},
      {"delay and loudness re-encode the audio; track index; keep own subtitles; extra arguments",
       {"/i/a.srt", "/i/a.tc.srt"},
       "/o/a.mp4",
       [](ProcessOptions& o) {
         // adelay takes milliseconds per channel, hence 500|500. A filter cannot work on a copied
         // stream, so the codec changes from copy to aac at 192k. Delay and loudness share one
         // -af, delay first, because a second -af for the same stream would replace the first.
         o.AudioDelay = 500;
         o.NormalizeAudio = true;
         o.AudioTrackIndex = 2;
         // The source's own subtitles are mapped after the new ones. The new ones thus keep output
         // tracks 0 and 1, which the disposition and the tags rely on.
         o.KeepOriginalSubs = true;
         o.SubtitleOffset = 1.5;
         // The quotes group words and are then dropped: the text becomes two arguments, -metadata
         // and title=My Video, placed right before the output.
         o.ExtraArgs = "-metadata title=\"My Video\"";
       },
       {"-y",
        "-i",
        "/i/v.mkv",
        "-itsoffset",
        "1.500",
        "-i",
        "/i/a.srt",
        "-itsoffset",
        "1.500",
        "-i",
        "/i/a.tc.srt",
        "-c:v",
        "copy",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-af",
        "adelay=500|500,loudnorm=I=-23:TP=-2:LRA=11",
        "-c:s",
        "mov_text",
        "-map",
        "0:v",
        "-map",
        "0:a:2?",
        "-map",
        "1:s",
        "-map",
        "2:s",
        "-map",
        "0:s?",
        "-map_chapters",
        "0",
        "-disposition:s:0",
        "default",
        "-metadata:s:s:0",
        "language=und",
        "-metadata:s:s:0",
        "title=Halvora专用字幕",
        "-metadata:s:s:0",
        "handler_name=Halvora专用字幕",
        "-metadata:s:s:1",
        "language=zho",
        "-metadata:s:s:1",
        "title=繁體中文",
        "-metadata:s:s:1",
        "handler_name=繁體中文",
        "-metadata",
        "title=My Video",
        "/o/a.mp4"}},
      {"negative delay trims; bit rate passed",
       {"/i/a.srt"},
       "/o/a.mp4",
       [](ProcessOptions& o) {
         // A negative delay is given in milliseconds but trims in seconds: -1500 becomes
         // atrim=start=1.500, which drops the first second and a half of sound.
         o.AudioDelay = -1500;
         o.AudioBitrate = "320k";
       },
       {"-y",
        "-i",
        "/i/v.mkv",
        "-i",
        "/i/a.srt",
        "-c:v",
        "copy",
        "-c:a",
        "aac",
        "-b:a",
        "320k",
        "-af",
        "atrim=start=1.500",
        "-c:s",
        "mov_text",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map",
        "1:s",
        "-map_chapters",
        "0",
        "-disposition:s:0",
        "default",
        "-metadata:s:s:0",
        "language=und",
        "-metadata:s:s:0",
        "title=Halvora专用字幕",
        "-metadata:s:s:0",
        "handler_name=Halvora专用字幕",
        "/o/a.mp4"}},
      {"copy ignores the bit rate; fonts never attached to mp4",
       {"/i/a.srt"},
       "/o/a.mp4",
       [](ProcessOptions& o) {
         // With no filter the audio is copied, and a bit rate alone does not force a re-encode, so
         // -b:a must not appear.
         o.AudioBitrate = "320k";
         o.EmbedFonts = true;
       },
       {"-y",
        "-i",
        "/i/v.mkv",
        "-i",
        "/i/a.srt",
        "-c:v",
        "copy",
        "-c:a",
        "copy",
        "-c:s",
        "mov_text",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map",
        "1:s",
        "-map_chapters",
        "0",
        "-disposition:s:0",
        "default",
        "-metadata:s:s:0",
        "language=und",
        "-metadata:s:s:0",
        "title=Halvora专用字幕",
        "-metadata:s:s:0",
        "handler_name=Halvora专用字幕",
        "/o/a.mp4"}},
      {"loudness alone",
       {"/i/a.srt"},
       "/o/a",
       [](ProcessOptions& o) { o.NormalizeAudio = true; },
       {"-y",
        "-i",
        "/i/v.mkv",
        "-i",
        "/i/a.srt",
        "-c:v",
        "copy",
        "-c:a",
        "aac",
        "-b:a",
        "192k",
        "-af",
        "loudnorm=I=-23:TP=-2:LRA=11",
        "-c:s",
        "mov_text",
        "-map",
        "0:v",
        "-map",
        "0:a?",
        "-map",
        "1:s",
        "-map_chapters",
        "0",
        "-disposition:s:0",
        "default",
        "-metadata:s:s:0",
        "language=und",
        "-metadata:s:s:0",
        "title=Halvora专用字幕",
        "-metadata:s:s:0",
        "handler_name=Halvora专用字幕",
        "/o/a"}},
  };
  for (const auto& c : cases) {
    // Fresh options for each case keep one setter's changes out of the next.
    ProcessOptions o = plain();
    c.set(o);
    EXPECT_EQ(buildSoftMuxCmd("/i/v.mkv", c.subs, c.output, o).args, c.expected) << c.name;
  }
}

// The files are created out of order to show that attachments come sorted by name. The extension
// decides the MIME type in any case of letters, and notes.txt is passed over.
TEST(BuildSoftMuxCmd, AttachesFontsOfTheVideoFolderToMkv) {
  testing::TempDir dir;
  for (const char* name : {"b.otf", "a.TTF", "c.ttc", "notes.txt"}) writeWholeFile(dir / name, "x");
  ProcessOptions o = plain();
  o.EmbedFonts = true;
  auto args = buildSoftMuxCmd(dir / "v.mkv", {dir / "v.srt"}, "/o/v.mkv", o).args;
  // Each font takes six arguments: -attach with its path and two -metadata pairs. Three fonts and
  // the output path make 3 * 6 + 1 = 19.
  Args tail(args.end() - 19, args.end());
  EXPECT_EQ(tail, (Args{"-attach",         dir / "a.TTF",     "-metadata:s:t:0", "mimetype=font/ttf",
                        "-metadata:s:t:0", "filename=a.TTF",  "-attach",         dir / "b.otf",
                        "-metadata:s:t:1", "mimetype=font/otf", "-metadata:s:t:1", "filename=b.otf",
                        "-attach",         dir / "c.ttc",     "-metadata:s:t:2", "mimetype=font/collection",
                        "-metadata:s:t:2", "filename=c.ttc",  "/o/v.mkv"}));
  // Turning embedding off must remove those 18 font arguments and nothing else.
  o.EmbedFonts = false;
  EXPECT_EQ(buildSoftMuxCmd(dir / "v.mkv", {dir / "v.srt"}, "/o/v.mkv", o).args.size(), args.size() - 18);
}

TEST(BuildSoftMuxCmd, GivenFontsAndKeptAttachments) {
  // The trailing 2 is the number of attachments kept from the source. The second path starts with
  // a dash, so the command must show it as ./-w/b.otf, while the attached names come from the
  // given list and not from the paths.
  const SoftMuxFonts fonts{{{"/w/a.ttf", "WenQuanYi Micro Hei.ttf", "font/ttf"},
                            {"-w/b.otf", "Noto Sans CJK SC Bold.otf", "font/otf"}},
                           2};
  // Builds the run of arguments expected for both fonts. With first = 2 the tags address s:t:2 and
  // s:t:3, since s:t: counts attachments across the whole output.
  auto attachArgs = [](size_t first) {
    const std::string s0 = "-metadata:s:t:" + std::to_string(first);
    const std::string s1 = "-metadata:s:t:" + std::to_string(first + 1);
    return Args{"-attach", "/w/a.ttf", s0, "mimetype=font/ttf", s0, "filename=WenQuanYi Micro Hei.ttf",
                "-attach", "./-w/b.otf", s1, "mimetype=font/otf", s1, "filename=Noto Sans CJK SC Bold.otf"};
  };
  // Looks for the run as one unbroken piece, so both the order and the adjacency of the arguments
  // are checked.
  auto has = [](const Args& args, const Args& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
  };
  struct Case {
    const char* name;
    const char* output;
    bool embed, keep;
    bool mapsAttachments;
    std::optional<size_t> firstIndex;  // none: no fonts attached
  };
  // The same fonts value, with its 2 kept attachments, serves all four rows. The first row still
  // numbers from 0, so that count matters only when the options keep the source's tracks.
  const Case cases[] = {
      {"fonts only: numbered from 0", "/o/v.mkv", true, false, false, 0},
      {"kept source attachments come first; ours after them", "/o/v.mkv", true, true, true, 2},
      {"keeping without embedding still keeps the source's fonts", "/o/v.mkv", false, true, true, std::nullopt},
      {"mp4 holds no attachments at all", "/o/v.mp4", true, true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ProcessOptions o = plain();
    o.EmbedFonts = c.embed;
    o.KeepOriginalSubs = c.keep;
    auto args = buildSoftMuxCmd("/i/v.mkv", {"/i/v.ass"}, c.output, o, {}, &fonts).args;
    EXPECT_EQ(has(args, {"-map", "0:s?", "-map", "0:t?"}), c.mapsAttachments) << c.name;
    // The list holds two fonts, so -attach appears twice or not at all.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-attach"), c.firstIndex ? 2 : 0) << c.name;
    if (c.firstIndex) {
      EXPECT_TRUE(has(args, attachArgs(*c.firstIndex))) << c.name;
    }
    EXPECT_EQ(args.back(), c.output) << c.name;
  }
  // Given fonts replace the folder's listing, also when there are none.
  ProcessOptions o = plain();
  o.EmbedFonts = true;
  const SoftMuxFonts none;
  auto args = buildSoftMuxCmd("/i/v.mkv", {"/i/v.ass"}, "/o/v.mkv", o, {}, &none).args;
  EXPECT_EQ(std::count(args.begin(), args.end(), "-attach"), 0);
}

// A fonts folder beside the video is searched whatever the case of its name, and other subfolders
// are not. The folder's own files come first, so z.ttf precedes Fonts/a.otf.
TEST(BuildSoftMuxCmd, FontsSubfolderInAnyCaseAndReadPathsApartFromNames) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "Fonts");
  std::filesystem::create_directories(dir / "other");
  for (const char* name : {"z.ttf", "Fonts/a.otf", "other/b.ttf"}) writeWholeFile(dir / name, "x");
  EXPECT_EQ(findFontFiles(dir.path()), (Args{dir / "z.ttf", dir / "Fonts/a.otf"}));

  // ffmpeg reads the copies; the tags come from the subtitles' own names.
  ProcessOptions o = plain();
  auto args = buildSoftMuxCmd("/i/v.mp4", {"/i/v.chs.srt", "/i/v.eng.srt"}, "/o/v.mkv", o,
                              {"/tmp/x/v.chs.srt", "/i/v.eng.srt"})
                  .args;
  auto plainArgs = buildSoftMuxCmd("/i/v.mp4", {"/i/v.chs.srt", "/i/v.eng.srt"}, "/o/v.mkv", o).args;
  ASSERT_EQ(args.size(), plainArgs.size());
  // Swapping in a read path may change one argument, the input of the first subtitle. Everything
  // else, tags included, must equal the command built without read paths.
  for (size_t k = 0; k < args.size(); ++k) {
    EXPECT_EQ(args[k], plainArgs[k] == "/i/v.chs.srt" ? "/tmp/x/v.chs.srt" : plainArgs[k]) << k;
  }
  EXPECT_NE(std::find(args.begin(), args.end(), "language=chi"), args.end());
}

// Warnings come first and the mode line last. An empty Format counts as MP4, and the folder
// searched for fonts is the video's.
TEST(SoftMuxModeLines, HintsAndModeLine) {
  testing::TempDir fonts;
  writeWholeFile(fonts / "f.ttf", "x");
  writeWholeFile(fonts / "g.otf", "x");
  testing::TempDir empty;
  struct Case {
    const char* name;
    std::string video;
    std::vector<std::string> subs;
    std::function<void(ProcessOptions&)> set;
    std::vector<LogLine> expected;
  };
  const std::vector<Case> cases = {
      {"empty format is MP4, one srt: mode line only",
       "/i/v.mp4",
       {"/i/v.srt"},
       [](ProcessOptions&) {},
       {{"info", "模式: 软封  格式: MP4"}}},
      {"mp4 with an ASS in capitals: ASS hint once, no multi-track hint",
       "/i/v.mp4",
       {"/i/v.ASS"},
       [](ProcessOptions& o) { o.Format = "mp4"; },
       {{"warn", "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV"},
        {"info", "模式: 软封  格式: MP4"}}},
      {"mp4 with two subtitles: both hints, ASS hint once",
       "/i/v.mp4",
       {"/i/v.a.ssa", "/i/v.b.ass"},
       [](ProcessOptions& o) { o.Format = "mp4"; },
       {{"warn", "提示：MP4 不原生支持多字幕轨，建议改用 MKV 格式"},
        {"warn", "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV"},
        {"info", "模式: 软封  格式: MP4"}}},
      {"mkv, two subtitles, offset and loudness",
       "/i/v.mp4",
       {"/i/v.a.ass", "/i/v.b.ass"},
       [](ProcessOptions& o) {
         o.Format = "mkv";
         // The mode line prints the offset short, as 1.5s, unlike the 1.500 of the command.
         o.SubtitleOffset = 1.5;
         o.NormalizeAudio = true;
       },
       {{"info", "模式: 软封  格式: MKV  偏移 1.5s  音量标准化"}}},
      {"mkv with fonts: count in the mode line, after the other extras",
       fonts / "v.mp4",
       {fonts / "v.ass"},
       [](ProcessOptions& o) {
         o.Format = "mkv";
         o.EmbedFonts = true;
         o.KeepOriginalSubs = true;
       },
       {{"info", "模式: 软封  格式: MKV  保留原片字幕  嵌入2字体"}}},
      {"mkv asking for fonts where there are none",
       empty / "v.mp4",
       {empty / "v.ass"},
       [](ProcessOptions& o) {
         o.Format = "mkv";
         o.EmbedFonts = true;
       },
       {{"warn", "未在输入目录找到字体文件（.ttf/.otf/.ttc），已跳过嵌入"}, {"info", "模式: 软封  格式: MKV"}}},
      {"mp4 asking for fonts with a styled subtitle: it cannot carry them",
       "/i/v.mp4",
       {"/i/v.srt", "/i/v.ass"},
       [](ProcessOptions& o) {
         // The font warning depends on a styled subtitle being among the inputs. The next case has
         // just an SRT, which names no font, and stays silent.
         o.Format = "mp4";
         o.EmbedFonts = true;
       },
       {{"warn", "提示：MP4 不原生支持多字幕轨，建议改用 MKV 格式"},
        {"warn", "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV"},
        {"warn", "提示：MP4 不能附带字体，已跳过嵌入，字幕将以播放设备上的字体显示"},
        {"info", "模式: 软封  格式: MP4"}}},
      {"mp4 asking for fonts with plain subtitles: nothing to say",
       "/i/v.mp4",
       {"/i/v.srt"},
       [](ProcessOptions& o) { o.EmbedFonts = true; },
       {{"info", "模式: 软封  格式: MP4"}}},
      {"format compared exactly: MKV in capitals is not mkv for the hints",
       "/i/v.mp4",
       {"/i/v.ass"},
       [](ProcessOptions& o) { o.Format = "MKV"; },
       {{"warn", "提示：ASS 字幕封入 MP4 会强制转换为 mov_text，可能丢失特效样式，建议改用 MKV"},
        {"info", "模式: 软封  格式: MKV"}}},
  };
  for (const auto& c : cases) {
    // Starts from default options and not from plain(), so the defaults themselves must add no
    // extras to the mode line.
    ProcessOptions o;
    c.set(o);
    EXPECT_EQ(softMuxModeLines(o, c.video, c.subs), c.expected) << c.name;
  }
  // Chosen fonts: their count, and no folder hint when there are none (the font lines say why).
  ProcessOptions o;
  o.Format = "mkv";
  o.EmbedFonts = true;
  // The count of 3 has to come from this list, because the video's folder in the next call holds
  // no fonts.
  const SoftMuxFonts three{{{"/a", "a.ttf", "font/ttf"}, {"/b", "b.ttf", "font/ttf"}, {"/c", "c.otf", "font/otf"}}, 0};
  EXPECT_EQ(softMuxModeLines(o, empty / "v.mp4", {empty / "v.ass"}, &three),
            (std::vector<LogLine>{{"info", "模式: 软封  格式: MKV  嵌入3字体"}}));
  // The reverse: the folder holds two fonts, yet an empty chosen list gives neither a count nor a
  // warning.
  const SoftMuxFonts none;
  EXPECT_EQ(softMuxModeLines(o, fonts / "v.mp4", {fonts / "v.ass"}, &none),
            (std::vector<LogLine>{{"info", "模式: 软封  格式: MKV"}}));
}

}  // namespace
}  // namespace corvane
