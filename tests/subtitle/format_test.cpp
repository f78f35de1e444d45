/*
 * Checks the table that describes each subtitle format: how a format is found from a path, a cue's
 * format field, a conversion name or an ffmpeg codec, and how its time stamps are read and
 * written. The lookups differ in what they do with an unknown name: some give a null pointer,
 * others fall back to SRT. The tests pin down which does which, as callers depend on it.
 */
#include <gtest/gtest.h>

#include "subtitle/format.h"

namespace corvane {
namespace {

TEST(SubtitleFormats, KindFromPathInAnyCase) {
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"/a/x.srt", "srt"}, {"x.SRT", "srt"},  {"x.ass", "ass"},  {"x.Ass", "ass"},
      {"x.SSA", "ass"},    {"x.ass.srt", "srt"}, {"x.srt.ass", "ass"}, {"x.vtt", "vtt"}, {"x.VTT", "vtt"},
  };
  for (const auto& [path, name] : cases) {
    const SubtitleFormat* format = subtitleFormatOfPath(path);
    ASSERT_NE(format, nullptr) << path;
    EXPECT_EQ(format->name, name) << path;
  }
  // The path lookup gives null for these, yet the reader lookup falls back to SRT. In "/a.ass/x"
  // the dot belongs to a folder, so it gives no extension.
  for (const char* path : {"x.sub", "x.txt", "noext", "", "/a.ass/x"}) {
    EXPECT_EQ(subtitleFormatOfPath(path), nullptr) << path;
    EXPECT_EQ(subtitleReaderFor(path).kind, SubtitleKind::SRT) << path;
  }
}

TEST(SubtitleFormats, NamesOfCuesAndTargets) {
  EXPECT_EQ(subtitleFormatOfCue("ass").kind, SubtitleKind::ASS);
  EXPECT_EQ(subtitleFormatOfCue("ssa").kind, SubtitleKind::ASS);
  // Only "ass" and "ssa" in lower case mean ASS; the other names tried here end up as SRT.
  EXPECT_EQ(subtitleFormatOfCue("srt").kind, SubtitleKind::SRT);
  EXPECT_EQ(subtitleFormatOfCue("").kind, SubtitleKind::SRT);
  EXPECT_EQ(subtitleFormatOfCue("ASS").kind, SubtitleKind::SRT);  // the page writes lower case
  ASSERT_NE(subtitleFormatNamed("ass"), nullptr);
  // The extension comes with its dot.
  EXPECT_EQ(subtitleFormatNamed("ass")->extension(), ".ass");
  EXPECT_EQ(subtitleFormatNamed("srt")->extension(), ".srt");
  EXPECT_EQ(subtitleFormatNamed("ssa"), nullptr);  // not a conversion target
  EXPECT_EQ(subtitleFormatNamed("vtt"), nullptr);
  EXPECT_EQ(subtitleFormat(SubtitleKind::SRT).convertsTo, SubtitleKind::ASS);
  EXPECT_EQ(subtitleFormat(SubtitleKind::ASS).convertsTo, SubtitleKind::SRT);
}

TEST(SubtitleFormats, FFmpegNames) {
  EXPECT_EQ(subtitleFormat(SubtitleKind::ASS).burnFilter, "ass");
  EXPECT_EQ(subtitleFormat(SubtitleKind::SRT).burnFilter, "subtitles");
  const std::vector<std::pair<std::string, std::string>> codecs = {
      {"ass", ".ass"}, {"ssa", ".ass"},    {"srt", ".srt"},  {"subrip", ".srt"}, {"mov_text", ".srt"},
      {"webvtt", ".vtt"}, {"hdmv_pgs_subtitle", ".sub"}, {"dvd_subtitle", ".sub"}, {"", ".sub"},
  };
  for (const auto& [codec, ext] : codecs) EXPECT_EQ(extractedSubtitleExtension(codec), ext) << codec;
  // Addresses are compared: the lookup has to return the table's own entry, not an equal copy.
  EXPECT_EQ(subtitleFormatForCodec("subrip"), &subtitleFormat(SubtitleKind::SRT));
  EXPECT_EQ(subtitleFormatForCodec("webvtt"), &subtitleFormat(SubtitleKind::VTT));
}

TEST(SubtitleFormats, StampsReadAndWriteByTheirSyntax) {
  const StampSyntax& srt = subtitleFormat(SubtitleKind::SRT).stamp;
  const StampSyntax& ass = subtitleFormat(SubtitleKind::ASS).stamp;
  // A unit is the smallest step a format can write: a millisecond in SRT, a hundredth of a second
  // in ASS. 1:02:03.04 is 3600 + 120 + 3 = 3723 seconds and 4 hundredths, so 372304 units or
  // 3723040 ms.
  EXPECT_EQ(srt.toUnits("01:02:03,004"), 3723004);
  EXPECT_EQ(ass.toUnits("1:02:03.04"), 372304);
  EXPECT_EQ(ass.toMs("1:02:03.04"), 3723040);
  std::string out;
  srt.append(out, 3723004);
  out += ' ';
  ass.append(out, 372304);
  EXPECT_EQ(out, "01:02:03,004 1:02:03.04");
  for (const auto& format : subtitleFormats()) {
    // The pattern is the shortest stamp the writer makes.
    std::string zero;
    format.stamp.append(zero, 0);
    // Fatal, because the loop reads both strings by the same index.
    ASSERT_EQ(zero.size(), format.stamp.pattern.size()) << format.name;
    for (size_t i = 0; i < zero.size(); ++i) {
      // In a stamp of zero each digit is 0, so zeros and the pattern's "d" must stand in the same
      // places, with the separators between them: "0:00:00.00" for ASS.
      EXPECT_EQ(format.stamp.pattern[i] == 'd', zero[i] == '0') << format.name;
    }
  }
}

}  // namespace
}  // namespace corvane
