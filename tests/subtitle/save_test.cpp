/*
 * Checks what saving a subtitle list writes to disk and what it refuses. The writer tests hand
 * writeEntries a list, with an ASS source text where the format needs one, and compare whole
 * strings. The SaveTest cases write a source file, load it, edit the entries, save through
 * SaveSubtitle and then compare bytes or load the result again. SRT output is built from the list,
 * while ASS output is the source file with its Dialogue lines refilled, so the order of load,
 * source change and save matters there. The last test sends the same operation through the bridge
 * table with JSON arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

class SaveTest : public SubtitleTest {};

// CR LF line ends and the ten-field Format line are part of the expected bytes: tests put this in
// front of their events and compare the saved file against it unchanged.
const std::string kAssHeader =
    "[Script Info]\r\nTitle: test\r\n\r\n[V4+ Styles]\r\nStyle: Default,Arial,20\r\n\r\n[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// Cue numbers come from the position in the list, so 7, 3, 9 are written as 1, 2, 3. The settings
// after the end stamp (X1:1) travel inside End, and the extra line feeds of "D\n\n" shrink to the
// single one that ends the file.
TEST(SRTWriter, RenumbersAndWritesPlainLf) {
  EXPECT_EQ(writeEntries(SubtitleKind::SRT, {srtCue(7, "00:00:01,000", "00:00:02,000", "A"),
                             srtCue(3, "00:00:03,000", "00:00:04,000", "B\nC"),
                             srtCue(9, "00:00:05,000", "00:00:06,000 X1:1", "D\n\n")}),
            "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\nC\n\n"
            "3\n00:00:05,000 --> 00:00:06,000 X1:1\nD\n");
  // Empty lines inside a text would split the cue: they are left out.
  EXPECT_EQ(writeEntries(SubtitleKind::SRT, {srtCue(1, "a", "b", "one\n\ntwo\r\n\r\nthree\n")}), "1\na --> b\none\ntwo\nthree\n");
  // An empty text leaves just the number and stamp lines when the cue is the last one; no blank
  // line is added after them.
  EXPECT_EQ(writeEntries(SubtitleKind::SRT, {srtCue(1, "a", "b", "")}), "1\na --> b\n");
}

// An empty cue in the middle of a list must not swallow the cue after it when the file is read
// again.
TEST_F(SaveTest, EmptyTextCueReadsBack) {
  std::string path = dir / "out.srt";
  ASSERT_TRUE(SaveSubtitle(
      app, "", path, {srtCue(1, "00:00:01,000", "00:00:02,000", ""), srtCue(2, "00:00:03,000", "00:00:04,000", "B")}));
  // Three line feeds follow the first stamp line: one ends it, one ends the empty text line and
  // one is the separator. With fewer, the reader could take the "2" for text of cue 1.
  EXPECT_EQ(read(path), "1\n00:00:01,000 --> 00:00:02,000\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n");
  auto back = LoadSubtitle(app, path);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Text, "");
  EXPECT_EQ(back[1].Text, "B");
  EXPECT_EQ(logs(), (std::vector<std::string>{"ok: 字幕已保存 → out.srt"}));
}

// An unedited list gives the source back byte for byte: the BOM, the CR LF line ends and even the
// stray block with its blank line, which the writer drops when it gets such a text without a
// source.
TEST_F(SaveTest, SRTFromCrLfBomFileKeepsThemOnSave) {
  const std::string content =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\nstray\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n";
  std::string src = write("in.srt", content);
  auto entries = LoadSubtitle(app, src);
  // The test makes neither "sub" nor "deeper", so the save has to create the whole chain of
  // folders before it writes.
  ASSERT_TRUE(SaveSubtitle(app, src, dir / "sub/deeper/out.srt", entries));
  EXPECT_EQ(read(dir / "sub/deeper/out.srt"), content);
}

// Each refused save must return false and log exactly one line. A save also needs the ASS source
// to be readable, because its other lines come from there.
TEST_F(SaveTest, Failures) {
  std::string file = write("plain", "x");
  struct Case {
    const char* name;
    std::string source, target;
    std::vector<SubtitleEntry> entries;
    std::string log;
  };
  // The second case uses a plain file as a parent folder, so creating "sub" below it has to fail.
  // Messages that end in ": " are followed by a reason the table leaves open, which is why only
  // the start of the line is compared.
  const std::vector<Case> cases = {
      {"empty list", "", dir / "a.srt", {}, "error: 字幕内容为空"},
      {"folder cannot be made", "", file + "/sub/a.srt", {srtCue(1, "a", "b", "c")}, "error: 创建目录失败"},
      {"target is a folder", "", dir.path(), {srtCue(1, "a", "b", "c")}, "error: 保存失败: "},
      {"ASS source missing",
       dir / "missing.ass",
       dir / "b.ass",
       {assCue(1, "a", "b", "c")},
       "error: 读取原始文件失败: "},
  };
  for (const auto& c : cases) {
    // Without this the lines of earlier cases would still be counted and the check for exactly one
    // line would fail.
    host.clear();
    EXPECT_FALSE(SaveSubtitle(app, c.source, c.target, c.entries)) << c.name;
    auto lines = logs();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // rfind with position 0 can match at the very start only, so a result of 0 means "begins
    // with".
    EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << c.name << ": " << lines[0];
  }
  // stat gives non-zero for a path that does not exist: a refused save must not leave an empty or
  // half-written target behind.
  struct stat st {};
  EXPECT_NE(stat((dir / "a.srt").c_str(), &st), 0);
  EXPECT_NE(stat((dir / "b.ass").c_str(), &st), 0);
}

// The four event lines differ in form: no blank after the colon, a Comment, a Dialogue cut off
// after the style, and one with a blank before its start stamp and two blanks after its text.
TEST_F(SaveTest, ASSRewritesDialogueLinesOnly) {
  std::string src = write("in.ass", kAssHeader +
                                        "Dialogue:0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one\r\n"
                                        "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n"
                                        "Dialogue: 0,0:00:02.00,0:00:03.00,Default\r\n"
                                        "Dialogue: 1, 0:00:03.00,0:00:04.00,Alt,,0,0,0,,two, with comma  \r\n");
  auto entries = LoadSubtitle(app, src);
  // The Comment and the cut-off Dialogue yield no cue, so entries[1] belongs to the fourth event
  // line. The commas in its text do not split it further; "changed" below replaces "two, with
  // comma" as a whole, and the two trailing blanks stay.
  ASSERT_EQ(entries.size(), 2u);
  entries[1].Text = "changed";
  // Saved under an .srt name: the cues' format decides, not the name.
  std::string target = dir / "out.srt";
  ASSERT_TRUE(SaveSubtitle(app, src, target, entries));
  // Only the edited text changes; the rest of the file stays byte for byte.
  EXPECT_EQ(read(target), kAssHeader +
                              "Dialogue:0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one\r\n"
                              "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n"
                              "Dialogue: 0,0:00:02.00,0:00:03.00,Default\r\n"
                              "Dialogue: 1, 0:00:03.00,0:00:04.00,Alt,,0,0,0,,changed  \r\n");
}

// The entries carry the cues, but the lines around them come from the source as it is on disk when
// saving, not as it was when loaded.
TEST_F(SaveTest, ASSSourceIsReadAtSaveTime) {
  std::string src = write("in.ass", "[Script Info]\nTitle: old\nDialogue: 0,a,b,S,,0,0,0,,t\n");
  auto entries = LoadSubtitle(app, src);
  // The rewrite changes the title, the cue text and the final line feed. The saved file takes the
  // new title and the missing line feed from here, yet the text "t" from the loaded entry.
  write("in.ass", "[Script Info]\nTitle: new\nDialogue: 0,a,b,S,,0,0,0,,other");
  // Source and target are one path, so the source must be read completely before the target is
  // written.
  ASSERT_TRUE(SaveSubtitle(app, src, src, entries));
  EXPECT_EQ(read(src), "[Script Info]\nTitle: new\nDialogue: 0,a,b,S,,0,0,0,,t");
}

struct AssListCase {
  const char* name;
  std::string source;
  std::vector<SubtitleEntry> entries;
  std::string expected;
};

// Cues are matched to Dialogue lines by position, not by content or Index: cue 1 fills the first
// such line, cue 2 the second. Surplus lines are removed, and surplus cues are added after the
// last one.
TEST(ASSWriter, ShorterLongerListsAndLineBreaks) {
  // The Comment between the events and the [Fonts] section behind them show where lines land: an
  // added cue has to stay above [Fonts] instead of going to the end of the file.
  const std::string two =
      "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one\nComment: x\n"
      "Dialogue: 1,0:00:03.00,0:00:04.00,Alt,Bob,1,2,3,Fx,two\n[Fonts]\nfontname: a.ttf\n";
  // The seven fields of an ASS event other than Start, End and Text, in line order. An empty list
  // in a cue means it brings no fields of its own.
  const std::vector<std::string> alt = {"1", "Alt", "Bob", "1", "2", "3", "Fx"};
  // In the added-cues case four cues meet two Dialogue lines, so cues 3 and 4 take layer 1, Alt,
  // Bob, 1, 2, 3, Fx from the last one. A cue that has fields overrides the line instead: in the
  // line feed case style S turns into Default. There "\r\n" becomes one \N, and the final line
  // feed becomes one too.
  const std::vector<AssListCase> cases = {
      {"deleted cue loses its line",
       two,
       {assCue(1, "0:00:03.00", "0:00:04.00", "two", alt)},
       "[Events]\nDialogue: 1,0:00:03.00,0:00:04.00,Alt,Bob,1,2,3,Fx,two\nComment: x\n[Fonts]\nfontname: a.ttf\n"},
      {"added cues follow the last Dialogue line and borrow fields",
       two,
       {assCue(1, "0:00:01.00", "0:00:02.00", "one"), assCue(2, "0:00:03.00", "0:00:04.00", "two", alt),
        assCue(3, "0:00:05.00", "0:00:06.00", "three", {}), assCue(4, "0:00:07.00", "0:00:08.00", "four", {})},
       "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one\nComment: x\n"
       "Dialogue: 1,0:00:03.00,0:00:04.00,Alt,Bob,1,2,3,Fx,two\n"
       "Dialogue: 1,0:00:05.00,0:00:06.00,Alt,Bob,1,2,3,Fx,three\n"
       "Dialogue: 1,0:00:07.00,0:00:08.00,Alt,Bob,1,2,3,Fx,four\n[Fonts]\nfontname: a.ttf\n"},
      {"cue without fields on an existing line keeps the line's fields",
       two,
       {assCue(1, "0:00:01.00", "0:00:02.00", "one"), assCue(2, "0:00:09.00", "0:00:10.00", "new", {})},
       "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,one\nComment: x\n"
       "Dialogue: 1,0:00:09.00,0:00:10.00,Alt,Bob,1,2,3,Fx,new\n[Fonts]\nfontname: a.ttf\n"},
      {"no Dialogue line: added at the end with default fields",
       "[Events]\nFormat: x\n",
       {assCue(1, "0:00:01.00", "0:00:02.00", "a", {}), assCue(2, "0:00:03.00", "0:00:04.00", "b", {})},
       "[Events]\nFormat: x\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,b\n"},
      {"no final line end stays so",
       "[Events]",
       {assCue(1, "a", "b", "x", {"0", "S", "", "0", "0", "0", ""})},
       "[Events]\nDialogue: 0,a,b,S,,0,0,0,,x"},
      {"empty source", "", {assCue(1, "a", "b", "x", {})}, "Dialogue: 0,a,b,Default,,0,0,0,,x"},
      {"line feeds become \\N",
       "Dialogue: 0,a,b,S,,0,0,0,,t\n",
       {assCue(1, "a", "b", "l1\nl2\r\nl3\n")},
       "Dialogue: 0,a,b,Default,,0,0,0,,l1\\Nl2\\Nl3\\N\n"},
      {"short Dialogue line is no Dialogue line",
       "Dialogue: 0,a,b\nDialogue: 0,a,b,S,,0,0,0,,t\n",
       {assCue(1, "c", "d", "x")},
       "Dialogue: 0,a,b\nDialogue: 0,c,d,Default,,0,0,0,,x\n"},
      {"blanks kept inside fields",
       "Dialogue:  0 , a, b ,S, N ,0,0,0, e ,t  \n",
       {assCue(1, " a", "b ", " t", {" 0 ", "S", " N ", "0", "0", "0", " e "})},
       "Dialogue:  0 , a,b ,S, N ,0,0,0, e , t\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeEntries(SubtitleKind::ASS, c.entries, c.source), c.expected) << c.name;
}

TEST_F(SaveTest, RoundTripsKeepTheCues) {
  // SRT: edit, delete, append, line breaks.
  std::string srt = write("a.srt",
                          "1\r\n00:00:01,000 --> 00:00:02,000\r\n第一行\r\nline two\r\n\r\n"
                          "2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nC\r\n");
  auto entries = LoadSubtitle(app, srt);
  ASSERT_EQ(entries.size(), 3u);
  // Leaves the loaded numbers 1 and 3, and the added cue has 0; the reloaded list must still count
  // 1, 2, 3.
  entries.erase(entries.begin() + 1);
  entries.push_back(srtCue(0, "00:00:07,000", "00:00:08,000", "new\n\nwith gap"));
  entries[0].Text = "改过\nagain";
  ASSERT_TRUE(SaveSubtitle(app, srt, dir / "b.srt", entries));
  auto back = LoadSubtitle(app, dir / "b.srt");
  ASSERT_EQ(back.size(), 3u);
  const std::vector<std::string> texts = {"改过\nagain", "C", "new\nwith gap"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].Index, static_cast<int64_t>(i + 1));
    EXPECT_EQ(back[i].Start, entries[i].Start);
    EXPECT_EQ(back[i].End, entries[i].End);
    EXPECT_EQ(back[i].Text, texts[i]);
  }

  // ASS: the same edits; the saved cues read back as the list that was saved.
  std::string ass = write("a.ass", kAssHeader +
                                       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}one, two\\Nthree\r\n"
                                       "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,B\r\n"
                                       "Comment: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,kept\r\n"
                                       "Dialogue: 2,0:00:05.00,0:00:06.00,Sign,,5,5,5,,C\r\n");
  auto cues = LoadSubtitle(app, ass);
  ASSERT_EQ(cues.size(), 3u);
  cues.erase(cues.begin() + 1);
  // The cue has no ASS fields and a real line feed, like one newly typed by a user.
  cues.push_back(SubtitleEntry{0, "0:00:07.00", "0:00:08.00", "typed\nbreak", "ass", {}});
  ASSERT_TRUE(SaveSubtitle(app, ass, dir / "b.ass", cues));
  auto again = LoadSubtitle(app, dir / "b.ass");
  ASSERT_EQ(again.size(), 3u);
  // The line feed is saved as \N, and the loader keeps those two characters as they are.
  cues[2].Text = "typed\\Nbreak";
  // Three cues fill the three old Dialogue lines, so the new one lands on the line that held "C"
  // and keeps its fields, the same ones cues[1] still carries.
  cues[2].AssParts = cues[1].AssParts;
  for (size_t i = 0; i < 3; ++i) {
    cues[i].Index = static_cast<int64_t>(i + 1);
    // Comparing the JSON forms covers the serialised fields in one check.
    EXPECT_EQ(json(again[i]), json(cues[i]));
  }
  EXPECT_NE(read(dir / "b.ass").find("Comment: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,kept\r\n"), std::string::npos);
  // Saving the loaded list unchanged gives a file that loads the same.
  auto loaded = LoadSubtitle(app, dir / "b.ass");
  ASSERT_TRUE(SaveSubtitle(app, dir / "b.ass", dir / "c.ass", loaded));
  EXPECT_EQ(read(dir / "c.ass"), read(dir / "b.ass"));
}

// ran tells whether the arguments could be decoded and the operation was called; result is what it
// returned. A refused save is therefore ran with false, while a malformed list does not run at
// all.
TEST_F(SaveTest, BridgeDecodesTheList) {
  const auto& table = bridgeOperations();
  auto out = table.call(
      app, "SaveSubtitle",
      json::array({"", dir / "x.srt", json::parse(R"([{"index":1,"start":"a","end":"b","text":"t","format":"srt",
                                                     "assParts":[]}])")}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, true);
  EXPECT_EQ(read(dir / "x.srt"), "1\na --> b\nt\n");
  // null in place of the list still runs and gives false, the same answer as an empty list.
  out = table.call(app, "SaveSubtitle", json::array({"", dir / "y.srt", nullptr}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, false);
  // One value of the wrong type each: a string index, a string for assParts, a number as list
  // element and a number as text.
  for (const char* bad : {R"([{"index":"1"}])", R"([{"assParts":"x"}])", R"([1])", R"([{"text":5}])"}) {
    out = table.call(app, "SaveSubtitle", json::array({"", dir / "z.srt", json::parse(bad)}));
    EXPECT_FALSE(out.ran) << bad;
  }
  out = table.call(app, "SaveSubtitle", json::array({"", dir / "z.srt", "notalist"}));
  EXPECT_FALSE(out.ran);
}

}  // namespace
}  // namespace corvane::subtest
