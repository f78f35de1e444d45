/*
 * Tables for the name rules that join videos with subtitles, for the choice of a synced copy over
 * its original, and for cleaning file names and finding markers in them. In pairing, nameForMatch
 * turns a path into a key, and a subtitle goes with a video when its key starts with the video's
 * key and a separator or nothing follows. matchFilePairs uses a subtitle up once it is given away,
 * while matchFilePairsMulti may share it. A random test then holds both against a plain loop.
 */
#include "batch/pairing.h"

#include <gtest/gtest.h>

#include <map>

namespace corvane {
namespace {

using Paths = std::vector<std::string>;

// Names the type of the nested braces for EXPECT_EQ; the call's parentheses also keep the inner
// commas from splitting the macro's arguments.
std::vector<filePair> P(std::initializer_list<filePair> pairs) { return pairs; }

TEST(NameForMatch, Table) {
  // The key is the last path part in lower case without its final extension. Movie.Part1.CHS.srt
  // therefore keeps .chs, and the dot in the folder x.d cuts nothing. A name whose only dot comes
  // first leaves an empty key. Lower case reaches beyond ASCII, while bytes that are not valid
  // UTF-8 pass through unchanged.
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
  // Outside the one-and-one case a plain prefix is not enough: ep1 begins ep10, but the next
  // character 0 is a digit, so the pair is refused, whereas m2 followed by _ passes. The expected
  // pairs stand in the order of the videos, and a video without a subtitle has no entry.
  const std::vector<Case> cases = {
      {"empty videos", {}, {"/a.srt"}, {}},
      {"empty subtitles", {"/a.mkv"}, {}, {}},
      // A subtitle goes only with the video whose whole key it carries, followed by
      // a character that is not a letter or digit: never another video's subtitle.
      {"one and one, names unrelated: paired", {"/Film.mkv"}, {"/other.srt"}, P({{"/Film.mkv", {"/other.srt"}}})},
      {"a release name and a plain title",
       {"/d/The.Movie.2019.1080p.BluRay.x264-GRP.mkv"},
       {"/d/The Movie (2019).chs.srt"},
       P({{"/d/The.Movie.2019.1080p.BluRay.x264-GRP.mkv", {"/d/The Movie (2019).chs.srt"}}})},
      {"two videos, one subtitle: names decide", {"/Film.mkv", "/Other.mkv"}, {"/x.srt"}, {}},
      {"A, B and B.srt: A gets nothing", {"/A.mkv", "/B.mkv"}, {"/B.srt"}, P({{"/B.mkv", {"/B.srt"}}})},
      {"B.srt and X.srt: X.srt goes with no one",
       {"/A.mkv", "/B.mkv"},
       {"/B.srt", "/X.srt"},
       P({{"/B.mkv", {"/B.srt"}}})},
      {"ep1 never takes ep10", {"/ep1.mkv", "/ep2.mkv"}, {"/ep10.srt"}, {}},
      {"ep1 takes its own among ep10 and ep1",
       {"/ep1.mkv", "/ep10.mkv"},
       {"/ep10.srt", "/ep1.srt"},
       P({{"/ep1.mkv", {"/ep1.srt"}}, {"/ep10.mkv", {"/ep10.srt"}}})},
      {"movie2 and movie2x are not movie's", {"/movie.mkv"}, {"/movie2.srt", "/moviex.srt"}, {}},
      {"separators that qualify",
       {"/movie.mkv", "/m2.mkv", "/m3.mkv", "/m4.mkv"},
       {"/m2_sc.srt", "/m3-en.srt", "/m4 [chs].srt", "/movie.chs.srt"},
       P({{"/movie.mkv", {"/movie.chs.srt"}},
          {"/m2.mkv", {"/m2_sc.srt"}},
          {"/m3.mkv", {"/m3-en.srt"}},
          {"/m4.mkv", {"/m4 [chs].srt"}}})},
      {"a letter of another script does not separate", {"/第1.mkv"}, {"/第1话.srt", "/第10.srt"}, {}},
      {"a full-width bracket does separate", {"/第1.mkv"}, {"/第1【简】.srt"}, P({{"/第1.mkv", {"/第1【简】.srt"}}})},
      {"season folder: the last episode has no subtitle and stays unpaired",
       {"/[Grp] Show - 01 [1080p].mkv", "/[Grp] Show - 02 [1080p].mkv", "/[Grp] Show - 03 [1080p].mkv",
        "/[Grp] Show - 04 [1080p].mkv", "/[Grp] Show - 05 [1080p].mkv"},
       {"/[Grp] Show - 01 [1080p].chs.ass", "/[Grp] Show - 01 [1080p].cht.ass", "/[Grp] Show - 02 [1080p].chs.ass",
        "/[Grp] Show - 03 [1080p].chs.ass", "/[Grp] Show - 04 [1080p].chs.ass"},
       P({{"/[Grp] Show - 01 [1080p].mkv", {"/[Grp] Show - 01 [1080p].chs.ass"}},
          {"/[Grp] Show - 02 [1080p].mkv", {"/[Grp] Show - 02 [1080p].chs.ass"}},
          {"/[Grp] Show - 03 [1080p].mkv", {"/[Grp] Show - 03 [1080p].chs.ass"}},
          {"/[Grp] Show - 04 [1080p].mkv", {"/[Grp] Show - 04 [1080p].chs.ass"}}})},
      {"more videos than subtitles",
       {"/ep01.mkv", "/ep02.mkv", "/ep03.mkv"},
       {"/ep01.srt", "/ep02.srt"},
       P({{"/ep01.mkv", {"/ep01.srt"}}, {"/ep02.mkv", {"/ep02.srt"}}})},
      {"one video, two subtitles: the first of equal prefix; Zeta takes no other's",
       {"/Movie.mkv", "/Zeta.mkv"},
       {"/Movie.chs.srt", "/Movie.eng.srt"},
       P({{"/Movie.mkv", {"/Movie.chs.srt"}}})},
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
  // The key is movie, and folders do not count. Movie2.srt is left out, and so is Movie-en.srt,
  // although matchFilePairs accepts a hyphen (m3-en.srt above). The two functions therefore cannot
  // be swapped for one another.
  const Paths subs = {"/Movie.chs.srt", "/Movie.eng.srt", "/Movie_sc.ass", "/Movie2.srt",
                      "/Movie-en.srt",  "/MOVIE.srt",     "/Other.srt"};
  EXPECT_EQ(findAllMatchingSubs("/d/Movie.mkv", subs),
            (Paths{"/Movie.chs.srt", "/Movie.eng.srt", "/Movie_sc.ass", "/MOVIE.srt"}));
  EXPECT_EQ(findAllMatchingSubs("/d/Nothing.mkv", subs), Paths{});
}

TEST(MatchFilePairsMulti, SharesSubtitlesAndLeavesOutUnmatched) {
  EXPECT_EQ(matchFilePairsMulti({"/Movie.mkv"}, {"/Movie.chs.srt", "/Movie.eng.srt"}),
            P({{"/Movie.mkv", {"/Movie.chs.srt", "/Movie.eng.srt"}}}));
  // In show.en a dot follows the key show, so Show.en.srt goes to both videos. The reverse fails,
  // because the key show.en is longer than show. Lone.mkv gets no entry rather than an empty one.
  EXPECT_EQ(matchFilePairsMulti({"/Show.en.mkv", "/Show.mkv", "/Lone.mkv"}, {"/Show.en.srt", "/Show.srt"}),
            P({{"/Show.en.mkv", {"/Show.en.srt"}}, {"/Show.mkv", {"/Show.en.srt", "/Show.srt"}}}));
  EXPECT_EQ(matchFilePairsMulti({"/A.mkv"}, {"/B.srt"}), P({}));
}

// The pairing rules written out one video by one subtitle, against the indexed
// search, on random folders whose names share prefixes, case and separators.
TEST(MatchFilePairs, AgreesWithTheRuleOneByOne) {
  // The reference answer, worked out in quadratic time. For the single list each video in turn
  // takes the first unused subtitle that qualifies, so the order of both lists decides.
  auto oneByOne = [](const Paths& videos, const Paths& subs) {
    std::vector<filePair> single;
    std::vector<filePair> multi;
    std::vector<bool> used(subs.size(), false);
    for (const auto& video : videos) {
      const std::string key = nameForMatch(video);
      for (size_t i = 0; i < subs.size(); ++i) {
        // The used flag is tested first, so a subtitle already given away is out even when its
        // name fits. isSingleFilm lets one video and one subtitle pair whatever their names.
        if (!used[i] && (isSingleFilm(videos, subs) || subtitleKeyQualifies(key, nameForMatch(subs[i])))) {
          used[i] = true;
          single.push_back({video, {subs[i]}});
          break;
        }
      }
      auto all = findAllMatchingSubs(video, subs);
      if (!all.empty()) multi.push_back({video, all});
    }
    return std::make_pair(single, multi);
  };
  // Pieces that make names clash: ep and EP or é and É differ only in case, 1 begins 10, and 中 is
  // a letter that must not act as a separator.
  const std::vector<std::string> parts = {"ep", "EP", "1", "10", ".", "_", "-", " ", "chs", "é", "É", "中"};
  // A fixed seed makes a failing round come back on the next run. The unsigned arithmetic below
  // wraps without undefined behaviour, and the comma returns bits 16 to 30, a value from 0 to
  // 32767, because the low bits of such a generator repeat after few steps.
  unsigned state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  auto name = [&] {
    std::string n = "/d/";
    for (unsigned k = 1 + next() % 4; k > 0; --k) n += parts[next() % parts.size()];
    return n;
  };
  for (int round = 0; round < 300; ++round) {
    Paths videos, subs;
    // Zero to five videos and zero to eight subtitles, so empty lists, one-and-one folders and
    // repeated names can turn up.
    for (unsigned k = next() % 6; k > 0; --k) videos.push_back(name() + ".mkv");
    for (unsigned k = next() % 9; k > 0; --k) subs.push_back(name() + (next() % 2 ? ".srt" : ".ass"));
    auto [single, multi] = oneByOne(videos, subs);
    SCOPED_TRACE(::testing::PrintToString(videos) + " / " + ::testing::PrintToString(subs));
    EXPECT_EQ(matchFilePairs(videos, subs), single);
    EXPECT_EQ(matchFilePairsMulti(videos, subs), multi);
  }
}

TEST(PreferSyncedSubtitles, Table) {
  struct Case {
    const char* name;
    Paths subs;
    Paths expected;
    // Maps the synced copy that was kept to the original it stands for; empty when nothing was
    // replaced.
    std::map<std::string, std::string> replaced;
  };
  const std::vector<Case> cases = {
      {"the synced copy takes the original's place",
       {"/d/A.ass", "/d/A.synced.ass", "/d/B.srt"},
       {"/d/A.synced.ass", "/d/B.srt"},
       {{"/d/A.synced.ass", "/d/A.ass"}}},
      {"listed before its original, it still takes that place",
       {"/d/A.chs.SYNCED.ass", "/d/A.chs.ass", "/d/A.eng.srt"},
       {"/d/A.chs.SYNCED.ass", "/d/A.eng.srt"},
       {{"/d/A.chs.SYNCED.ass", "/d/A.chs.ass"}}},
      {"extensions compare without case", {"/d/A.SRT", "/d/A.synced.srt"}, {"/d/A.synced.srt"},
       {{"/d/A.synced.srt", "/d/A.SRT"}}},
      {"alone, a synced file is an ordinary subtitle", {"/d/A.synced.srt", "/d/B.srt"},
       {"/d/A.synced.srt", "/d/B.srt"}, {}},
      {"another format is another subtitle", {"/d/A.srt", "/d/A.synced.ass"}, {"/d/A.srt", "/d/A.synced.ass"}, {}},
      {"another folder is another subtitle", {"/d/A.srt", "/e/A.synced.srt"}, {"/d/A.srt", "/e/A.synced.srt"}, {}},
      // The newest copy of a chain stands in for the first original; the copy between
      // goes with no pair.
      {"a synced copy of a synced copy",
       {"/d/A.srt", "/d/A.synced.srt", "/d/A.synced.synced.srt"},
       {"/d/A.synced.synced.srt"},
       {{"/d/A.synced.synced.srt", "/d/A.srt"}}},
      {"a name that only ends in synced", {"/d/Unsynced.srt", "/d/Un.srt"}, {"/d/Unsynced.srt", "/d/Un.srt"}, {}},
      {".synced alone is no copy", {"/d/.synced.srt", "/d/.srt"}, {"/d/.synced.srt", "/d/.srt"}, {}},
  };
  for (const auto& c : cases) {
    // A fresh map for each case, since the whole map is compared and entries left from the case
    // before would count.
    std::map<std::string, std::string> replaced;
    EXPECT_EQ(preferSyncedSubtitles(c.subs, &replaced), c.expected) << c.name;
    EXPECT_EQ(replaced, c.replaced) << c.name;
  }
}

TEST(CleanFilename, Table) {
  // In the first row [Group] and (2019) go, BluRay, x264 and AAC go as whole words, and blanks
  // become dots, leaving Movie.Name.1080p. An underscore joins words, so x264_AAC stays, and so
  // does BluRayRip. The bracket pair 【】 and the unclosed [d remain. If nothing is left, the result
  // is unknown.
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
  // The marker must be a word of the file name, so the folder HC does not count. An underscore
  // separates words here, unlike in cleanFilename, as Show_HARDSUBS.mkv shows. é or 中 next to HC
  // makes it part of a longer word, and case is folded beyond ASCII: ſ matches s.
  const std::pair<std::string, bool> cases[] = {
      {"/d/Movie.HC.mkv", true},     {"/d/Movie.hardsub.mkv", true}, {"/d/Bachchan.mkv", false},
      {"/d/Movie.Burned.mp4", true}, {"/d/hardcoded.mp4", true},     {"/d/Movie.mkv", false},
      {"/HC/Movie.mkv", false},      {"/d/H C.mkv", false},          {"/d/movie.hardſub.mkv", true},
      // Whole words only, delimited by anything that is not a letter or digit.
      {"/d/Witchcraft Works - 01.mkv", false}, {"/d/Show [HC].mkv", true},   {"/d/Show-hc-01.mkv", true},
      {"/d/HC.mkv", true},                     {"/d/HC2.mkv", false},        {"/d/Show_HARDSUBS.mkv", true},
      {"/d/HCé.mkv", false},                   {"/d/éHC.mkv", false},        {"/d/中HC文.mkv", false},
      {"/d/【HC】.mkv", true},
  };
  for (const auto& [path, marked] : cases) EXPECT_EQ(detectHardcodedSubtitle(path), marked) << path;
}

}  // namespace
}  // namespace corvane
