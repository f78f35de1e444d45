/*
 * Checks how folders are listed and how sizes and durations are worded for display. Two listings
 * are covered: findFiles() picks files by a set of extensions and sorts by bytes, while
 * listFolder() also shows folders, takes patterns and sorts as a file chooser would. The real
 * calls run on temporary folders filled by touch(). The sort keys are compared with GLib's own
 * output instead of a fixed table, since they have to be the same bytes.
 */
#include "app/listing.h"
#include "app/namekeys.h"
#include "app/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <glib.h>

#include <clocale>
#include <fstream>
#include <random>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

// Writes a single byte, which the size check in the ListFolder test relies on. The temporary
// stream is closed before the function returns.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(FriendlyDuration, Table) {
  // Fractions are cut off, not rounded, so 59.9 stays at 59. Minutes never turn into hours: 3725
  // is 62 times 60 plus 5. Whole minutes drop the seconds, and a negative value counts as zero.
  const std::pair<double, const char*> cases[] = {
      {0, "0 秒"},       {59.9, "59 秒"},      {60, "1 分钟"},         {61.5, "1 分 1 秒"},
      {3600, "60 分钟"}, {3725, "62 分 5 秒"}, {119.99, "1 分 59 秒"}, {-0.5, "0 秒"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(friendlyDuration(seconds), text) << seconds;
}

TEST(FriendlyFileSize, Table) {
  const int64_t MiB = int64_t{1} << 20;
  const int64_t GiB = int64_t{1} << 30;
  // The unit is chosen from the exact byte count before rounding, so one byte less than a MiB
  // still prints as 1024.0 KB. Gigabytes get two decimals, the smaller units one.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0.0 KB"},    {MiB - 1, "1024.0 KB"},  {MiB, "1.0 MB"},  {GiB - 1, "1024.0 MB"},
      {GiB, "1.00 GB"}, {700 * MiB, "700.0 MB"}, {1536, "1.5 KB"}, {5 * GiB + GiB / 2, "5.50 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(friendlyFileSize(bytes), text) << bytes;
}

TEST(FindFiles, ByteOrderOneLevelFoldersPassedOver) {
  testing::TempDir dir;
  touch(dir / "b.mkv");
  // In byte order capitals come before small letters, so A.mkv is first and a.MP4 precedes b.mkv.
  touch(dir / "A.mkv");
  touch(dir / "a.MP4");
  // Only the last extension counts, so this is not a subtitle.
  touch(dir / "movie.srt.bak");
  touch(dir / "notes.txt");
  mkdir((dir / "c.mkv").c_str(), 0755);
  // Neither the folder with a video's name nor the video inside it may be found.
  touch(dir / "c.mkv/inner.mkv");
  auto videos = findFiles(dir.path(), videoExtensions());
  EXPECT_EQ(videos, (std::vector<std::string>{dir / "A.mkv", dir / "a.MP4", dir / "b.mkv"}));
  EXPECT_TRUE(findFiles(dir.path(), subtitleExtensions()).empty());
  // A trailing separator is not doubled.
  EXPECT_EQ(findFiles(dir.path() + "/", videoExtensions()).front(), dir / "A.mkv");
}

TEST(FindFiles, DotNameAndSets) {
  testing::TempDir dir;
  // A name that is nothing but an extension still belongs to the set.
  touch(dir / ".srt");
  touch(dir / "x.SSA");
  touch(dir / "y.sub");
  touch(dir / "f.TTF");
  touch(dir / "g.otf");
  touch(dir / "h.ttc");
  EXPECT_EQ(findFiles(dir.path(), subtitleExtensions()),
            (std::vector<std::string>{dir / ".srt", dir / "x.SSA", dir / "y.sub"}));
  EXPECT_EQ(findFiles(dir.path(), fontExtensions()).size(), 3u);
}

TEST(FindFiles, MissingFolderGivesEmptyList) {
  EXPECT_TRUE(findFiles("/nonexistent/corvane/folder", videoExtensions()).empty());
  // A path to a file instead of a folder gives an empty list as well.
  EXPECT_TRUE(findFiles("/etc/passwd", videoExtensions()).empty());
}

TEST(ListFolder, FoldersFirstNaturalOrderPatternsAndKinds) {
  testing::TempDir dir;
  for (const char* name : {"ep10.srt", "Ep2.ASS", "ep1.srt", "b.mkv", ".hidden.srt", "notes.txt"}) touch(dir / name);
  for (const char* name : {"Zeta", "alpha", "a10", "a9"}) mkdir((dir / name).c_str(), 0755);
  // A pipe is neither a file nor a folder, so it is left out despite its matching name. Of the two
  // links below, the one that resolves is listed and the dangling one is not.
  mkfifo((dir / "pipe.srt").c_str(), 0644);
  symlink("ep1.srt", (dir / "link.srt").c_str());
  symlink("missing", (dir / "dangling.srt").c_str());
  struct Case {
    const char* patterns;
    std::vector<std::string> names;
  };
  // Folders lead and ignore the patterns. Within each group digits compare by value and case is
  // ignored, so a9 precedes a10, and Ep2.ASS stands between ep1.srt and ep10.srt.
  const Case cases[] = {
      {"", {"a9", "a10", "alpha", "Zeta", "b.mkv", "ep1.srt", "Ep2.ASS", "ep10.srt", "link.srt", "notes.txt"}},
      {"*.srt; *.ass", {"a9", "a10", "alpha", "Zeta", "ep1.srt", "Ep2.ASS", "ep10.srt", "link.srt"}},
      {"*.mkv", {"a9", "a10", "alpha", "Zeta", "b.mkv"}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto entries = listFolder(dir.path(), c.patterns, unconfinedRights(), &error);
    ASSERT_TRUE(entries) << error;
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.patterns;
    for (const auto& e : *entries) {
      // Holds because this test gives every file a dot and no folder one.
      EXPECT_EQ(e.folder, e.name.find('.') == std::string::npos) << e.name;
      if (!e.folder) {
        // For link.srt this is the size of its target; the link itself would have 7, the length of
        // "ep1.srt".
        EXPECT_EQ(e.size, 1) << e.name;
      }
      EXPECT_GT(e.modified, 1600000000) << e.name;
    }
  }
  std::string error;
  EXPECT_FALSE(listFolder(dir / "missing", "", unconfinedRights(), &error));
  EXPECT_FALSE(error.empty());
}

// The bridge's text form answers what the json form would, for names the JSON text
// must escape too.
TEST(ListFolder, TextFormAnswersAsTheJsonForm) {
  testing::TempDir dir;
  for (const char* name : {"say \"hi\".srt", "back\\slash.ass", "new\nline.srt", "ctl\x01\x1f\x7f.srt", "第1集.mkv",
                           "tab\t.srt"}) {
    touch(dir / name);
  }
  mkdir((dir / "Season 2").c_str(), 0755);
  App app;
  std::string error;
  auto gate = PathGate::make(PathRootsConfig{{dir.path()}, {}, false}, &error);
  ASSERT_TRUE(gate) << error;
  const CallRights rights{std::make_shared<const PathGate>(*gate), false};
  // A real folder, the empty path that stands for the roots, and a missing folder: the two forms
  // must agree on failures too.
  for (const std::string& path : {dir.path(), std::string(), dir / "missing"}) {
    for (const char* patterns : {"", "*.srt"}) {
      EXPECT_EQ(ListFolderText(app, path, patterns, rights), toJsonText(ListFolder(app, path, patterns, rights)))
          << path << " " << patterns;
    }
  }
  EXPECT_EQ(ListFolderText(app, dir / "missing", "", rights), "null");
}

// The keys must be GLib's own for the case-folded name (what the desktop's chooser
// sorts by), in a locale without UTF-8 (a service) and with it, while one NameSortKeys
// shares its collated runs across names.
TEST(NameSortKeys, SameBytesAsGLib) {
  std::vector<std::string> names = {
      "", "a", "A.B", ".hidden", "..", "a.", "0", "00", "000", "a0", "a00b", "a000", "x0y", "007", "0.0", "10", "9",
      "a9", "a10", "a010", "ep1.srt", "Ep2.ASS", "第1集", "第01集", "Ärger", "ÉCOLE", "straße", "ﬁle", "ＡＢＣ１２",
      "١٢٣", "a:b", "a\x01b", "mixed 12.5.3", "[Group] Show 第12集 1080p.mkv",
      // A count of leading zeros past 255 wraps, as in GLib.
      "x" + std::string(256, '0') + "1", std::string(300, '0') + "x", "y" + std::string(40, '9')};
  const char* const pieces[] = {"a", "B", "ß", "第", "集", " ", "0", "1", "9", ".", "-", "Ä", "ﬁ", ":", "Ω", "e\u0301"};
  // The fixed seed makes each run build the same names, so a failure can be repeated. A name has 0
  // to 11 pieces, among them letters that change length when folded and an accent stored as its
  // own character.
  std::mt19937 random(26);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (int n = static_cast<int>(random() % 12); n > 0; --n) name += pieces[random() % std::size(pieces)];
    names.push_back(name);
  }
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    // Made anew after each change of locale, because the collated runs it keeps depend on the
    // locale they were made in.
    NameSortKeys keys;
    for (const auto& name : names) {
      // Both GLib calls return newly allocated strings that have to be freed here.
      gchar* folded = g_utf8_casefold(name.c_str(), static_cast<gssize>(name.size()));
      gchar* expected = g_utf8_collate_key_for_filename(folded, -1);
      EXPECT_EQ(keys.keyOf(name), std::string(expected)) << locale << " " << name;
      g_free(expected);
      g_free(folded);
    }
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace corvane
