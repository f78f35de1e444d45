#include "batch/pairing.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Paths = std::vector<std::string>;

std::vector<filePair> P(std::initializer_list<filePair> pairs) { return pairs; }

TEST(NameForMatch, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"/x/Movie.Part1.CHS.srt", "movie.part1.chs"},
      {"/x/Movie.mkv", "movie"},
      {"/x.d/NoExt", "noext"},
      {"/x/ÄRGER.Ω.srt", "ärger.ω"},
      {"/x/.hidden", ""},
      {"/x/back\\Slash.srt", "back\\slash"},
      {"/x/bad\xff\xfeNAME.srt", "bad\xff\xfename"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(nameForMatch(path), key) << path;
}

TEST(MatchFilePairs, Table) {
  struct Case {
    const char* name;
    Paths videos;
    Paths subs;
    std::vector<filePair> expected;
  };
  const std::vector<Case> cases = {
      {"empty videos", {}, {"/a.srt"}, {}},
      {"empty subtitles", {"/a.mkv"}, {}, {}},
      {"one and one, names unrelated", {"/Film.mkv"}, {"/other.srt"}, P({{"/Film.mkv", {"/other.srt"}}})},
      {"greedy: all prefixes 0, first subtitle wins",
       {"/A.mkv", "/B.mkv"},
       {"/B.srt", "/X.srt"},
       P({{"/A.mkv", {"/B.srt"}}, {"/B.mkv", {"/X.srt"}}})},
      {"more videos than subtitles",
       {"/ep01.mkv", "/ep02.mkv", "/ep03.mkv"},
       {"/ep01.srt", "/ep02.srt"},
       P({{"/ep01.mkv", {"/ep01.srt"}}, {"/ep02.mkv", {"/ep02.srt"}}})},
      {"one video, two subtitles: the first of equal prefix",
       {"/Movie.mkv", "/Zeta.mkv"},
       {"/Movie.chs.srt", "/Movie.eng.srt"},
       P({{"/Movie.mkv", {"/Movie.chs.srt"}}, {"/Zeta.mkv", {"/Movie.eng.srt"}}})},
      {"keys compare without case",
       {"/movie.mkv", "/zoo.mkv"},
       {"/MOVIE.srt", "/ZOO.srt"},
       P({{"/movie.mkv", {"/MOVIE.srt"}}, {"/zoo.mkv", {"/ZOO.srt"}}})},
      {"longest prefix beats list order",
       {"/show.s01e02.mkv", "/show.s01e01.mkv"},
       {"/show.s01e01.srt", "/show.s01e02.srt"},
       P({{"/show.s01e02.mkv", {"/show.s01e02.srt"}}, {"/show.s01e01.mkv", {"/show.s01e01.srt"}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(matchFilePairs(c.videos, c.subs), c.expected) << c.name;
  // One video with two subtitles is not the one-and-one case.
  EXPECT_EQ(matchFilePairs({"/Movie.mkv"}, {"/Movie.chs.srt", "/Movie.eng.srt"}),
            P({{"/Movie.mkv", {"/Movie.chs.srt"}}}));
}

TEST(FindAllMatchingSubs, Table) {
  const Paths subs = {"/Movie.chs.srt", "/Movie.eng.srt", "/Movie_sc.ass", "/Movie2.srt",
                      "/Movie-en.srt",  "/MOVIE.srt",     "/Other.srt"};
  EXPECT_EQ(findAllMatchingSubs("/d/Movie.mkv", subs),
            (Paths{"/Movie.chs.srt", "/Movie.eng.srt", "/Movie_sc.ass", "/MOVIE.srt"}));
  EXPECT_EQ(findAllMatchingSubs("/d/Nothing.mkv", subs), Paths{});
}

TEST(MatchFilePairsMulti, SharesSubtitlesAndLeavesOutUnmatched) {
  EXPECT_EQ(matchFilePairsMulti({"/Movie.mkv"}, {"/Movie.chs.srt", "/Movie.eng.srt"}),
            P({{"/Movie.mkv", {"/Movie.chs.srt", "/Movie.eng.srt"}}}));
  EXPECT_EQ(matchFilePairsMulti({"/Show.en.mkv", "/Show.mkv", "/Lone.mkv"}, {"/Show.en.srt", "/Show.srt"}),
            P({{"/Show.en.mkv", {"/Show.en.srt"}}, {"/Show.mkv", {"/Show.en.srt", "/Show.srt"}}}));
  EXPECT_EQ(matchFilePairsMulti({"/A.mkv"}, {"/B.srt"}), P({}));
}

TEST(CleanFilename, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"[Group] Movie Name (2019) 1080p BluRay x264 AAC", "Movie.Name.1080p"},
      {"Movie_Name_x264_AAC", "Movie.Name.x264.AAC"},
      {"The.Movie.2019.1080p.BluRay.DD5.1.x264", "The.Movie.2019.1080p.DD5.1"},
      {"[ABC]", "unknown"},
      {"", "unknown"},
      {"...", "unknown"},
      {"[Grp] Movie Name (2020)", "Movie.Name"},
      {"Movie【字幕组】 Name", "Movie【字幕组】.Name"},
      {"a [b] c [d", "a.c.[d"},
      {"x (y) [z] w", "x.w"},
      {"hevc-HEVC.flac FLAC5.1", "-.FLAC5.1"},
      {"Show  \t Name\r\n", "Show.Name"},
      {"REMASTERED.unrated.Proper.Film", "Film"},
      {"BluRayRip Film", "BluRayRip.Film"},
      {"Film 5.1", "Film"},
      {"中文 名字 x265", "中文.名字"},
      {"bad\xff name", "bad\xff.name"},
  };
  for (const auto& [name, clean] : cases) EXPECT_EQ(cleanFilename(name), clean) << name;
}

TEST(DetectHardcodedSubtitle, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"/d/Movie.HC.mkv", true},     {"/d/Movie.hardsub.mkv", true}, {"/d/Bachchan.mkv", true},
      {"/d/Movie.Burned.mp4", true}, {"/d/hardcoded.mp4", true},     {"/d/Movie.mkv", false},
      {"/HC/Movie.mkv", false},      {"/d/H C.mkv", false},          {"/d/movie.hardſub.mkv", true},
  };
  for (const auto& [path, marked] : cases) EXPECT_EQ(detectHardcodedSubtitle(path), marked) << path;
}

}  // namespace
}  // namespace corvane
