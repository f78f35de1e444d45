/*
 * Checks how subtitle text becomes cues and how a short preview is drawn from it. The first two
 * tests hand text straight to readEntries; the later ones write bytes into a scratch folder and go
 * through LoadSubtitle or ReadSubtitlePreview, so decoding, line ends and the file extension count
 * too. Loading logs a failed read, while the preview stays silent. Several tests repeat a call
 * through the bridge table, where an empty list arrives as null. Cues are compared as JSON, which
 * covers a whole list in one assertion.
 */
#include <gtest/gtest.h>

#include "base/charset.h"
#include "hosts/bridge.h"
#include "app/operations.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// An expected cue, holding just what differs from case to case; cuesJson adds the format and the
// empty list of ASS fields.
struct Cue {
  int64_t index;
  std::string start, end, text;
};

// Builds real SubtitleEntry values, so that expected and actual cues pass through the same JSON
// conversion and a changed key name cannot cause a mismatch here.
json cuesJson(const std::vector<Cue>& cues, bool ass = false) {
  json out = json::array();
  for (const auto& c : cues) {
    SubtitleEntry e{c.index, c.start, c.end, c.text, ass ? "ass" : "srt", {}};
    out.push_back(e);
  }
  return out;
}

// One input and its cues. The name is attached to each assertion, because all cases share one loop
// and a failure would not otherwise show its case.
struct SrtCase {
  const char* name;
  std::string content;
  std::vector<Cue> cues;
};

TEST(ParseSRT, CasesFromRealFiles) {
  // Joined at run time because a hex escape takes in every hex digit after it: in a single
  // literal, the 7 of the first number would become part of the last escape.
  const std::string bom = "\xEF\xBB\xBF";
  // The number is read from the line just above the time line: "-3" stays -3 and "12abc" gives 12.
  // Zero, plain text, a missing line or a number too large falls back to the cue's position, so
  // "0", "abc" and no number give 1, 2 and 3. Numbers that can be read are kept even when they
  // repeat.
  const std::vector<SrtCase> cases = {
      {"four-line block",
       "3\n00:00:05,000 --> 00:00:06,500\nHello\nWorld\n",
       {{3, "00:00:05,000", "00:00:06,500", "Hello\nWorld"}}},
      {"number zero, text, missing",
       "0\n00:00:01,000 --> 00:00:02,000\nA\n\nabc\n00:00:03,000 --> 00:00:04,000\nB\n\n"
       "00:00:05,000 --> 00:00:06,000\nC\n",
       {{1, "00:00:01,000", "00:00:02,000", "A"},
        {2, "00:00:03,000", "00:00:04,000", "B"},
        {3, "00:00:05,000", "00:00:06,000", "C"}}},
      {"repeated numbers kept",
       "5\n00:00:01,000 --> 00:00:02,000\nA\n\n5\n00:00:03,000 --> 00:00:04,000\nB\n\n9\n00:00:05,000 --> "
       "00:00:06,000\nC",
       {{5, "00:00:01,000", "00:00:02,000", "A"},
        {5, "00:00:03,000", "00:00:04,000", "B"},
        {9, "00:00:05,000", "00:00:06,000", "C"}}},
      {"byte-order mark hides the first number",
       bom + "7\n00:00:01,000 --> 00:00:02,000\nA\n\n8\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{1, "00:00:01,000", "00:00:02,000", "A"}, {8, "00:00:03,000", "00:00:04,000", "B"}}},
      {"position hints stay in the end",
       "1\n00:00:01,000 --> 00:00:02,000 X1:100 X2:200\nA\n",
       {{1, "00:00:01,000", "00:00:02,000 X1:100 X2:200", "A"}}},
      {"arrow without blanks is no time line",
       "1\n00:00:01,000-->00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{2, "00:00:03,000", "00:00:04,000", "B"}}},
      {"blank-only line separates cues, as ffmpeg reads it",
       "1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{1, "00:00:01,000", "00:00:02,000", "A"}, {2, "00:00:03,000", "00:00:04,000", "B"}}},
      {"lone CR line ends make one block",
       "1\r00:00:01,000 --> 00:00:02,000\rA\r\r2\r00:00:03,000 --> 00:00:04,000\rB\r",
       {{1, "1\r00:00:01,000", "00:00:02,000\rA\r\r2\r00:00:03,000 --> 00:00:04,000\rB", ""}}},
      {"block without time line does not count",
       "junk\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n",
       {{1, "00:00:01,000", "00:00:02,000", "A"}}},
      {"empty text and many blank lines",
       "1\n00:00:01,000 --> 00:00:02,000\n\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n\n\n",
       {{1, "00:00:01,000", "00:00:02,000", ""}, {2, "00:00:03,000", "00:00:04,000", "B"}}},
      {"unicode white space is trimmed",
       "1\n\u00A000:00:01,000\u3000 --> \t00:00:02,000\u2003\n\u3000Hello\u00A0\n\u2028",
       {{1, "00:00:01,000", "00:00:02,000", "Hello"}}},
      {"zero-width space is not white space",
       "1\n00:00:01,000 --> 00:00:02,000\n\u200BA\u200B\n",
       {{1, "00:00:01,000", "00:00:02,000", "\u200BA\u200B"}}},
      {"number line: blanks, sign, trailing text",
       "x\n  -3\n00:00:01,000 --> 00:00:02,000\nA\n\n12abc\n00:00:03,000 --> 00:00:04,000\nB\n",
       {{-3, "00:00:01,000", "00:00:02,000", "A"}, {12, "00:00:03,000", "00:00:04,000", "B"}}},
      {"number too large to read",
       "99999999999999999999\n00:00:01,000 --> 00:00:02,000\nA\n",
       {{1, "00:00:01,000", "00:00:02,000", "A"}}},
      {"second arrow belongs to the end",
       "1\n00:00:01,000 --> 00:00:02,000 --> x\nA\n",
       {{1, "00:00:01,000", "00:00:02,000 --> x", "A"}}},
      {"time line on the first line has no number",
       "00:00:01,000 --> 00:00:02,000\n5\n",
       {{1, "00:00:01,000", "00:00:02,000", "5"}}},
      {"nothing", "", {}},
      {"only blank lines", "\n\n\n \n", {}},
  };
  for (const auto& c : cases) {
    // The reader gets the text itself, with no file behind it, which is why a byte-order mark or a
    // lone CR in a case reaches it as ordinary text.
    auto entries = readEntries(SubtitleKind::SRT, c.content);
    for (const auto& e : entries) {
      EXPECT_EQ(e.Format, "srt") << c.name;
      EXPECT_TRUE(e.AssParts.empty()) << c.name;
    }
    // Compares the whole lists, so an extra, missing or misplaced cue fails as well as a wrong
    // field.
    EXPECT_EQ(json(entries), cuesJson(c.cues)) << c.name;
  }
}

// The text starts after the ninth comma and keeps later commas, as in "Hi, there". A line with
// fewer commas gives no cue, and neither does a Comment, a lower-case "dialogue:" or an indented
// line. The blank after "Dialogue:" may be absent.
TEST(ParseASS, DialogueLines) {
  const std::string content =
      "[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
      "Effect, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Hi, there\\Nfriend\n"
      "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0\n"
      "Comment: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,comment\n"
      "dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,lower\n"
      " Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,indented\n"
      "Dialogue:1,0:00:06.00,0:00:07.00,Alt,Bob,10,20,30,Scroll up,{\\pos(1,2)}Next  \t\n"
      "Dialogue: Marked=0, 0:00:08.00 ,0:00:09.00,*Default,NTP,0000,0000,0000,!Effect,SSA line\n"
      "Dialogue: 0,0:00:10.00,0:00:11.00,Default,,0,0,0,,\n";
  auto entries = readEntries(SubtitleKind::ASS, content);
  // Four of the eight event lines survive. Later checks index the list, so a wrong size must stop
  // the test here.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(json(entries[0]), json(assCue(1, "0:00:01.00", "0:00:03.00", "Hi, there\\Nfriend")));
  // Cues are numbered by the lines that survive, so this one is 2. The seven extra values are the
  // fields other than start, end and text, in file order. The blanks and the tab after the text
  // are dropped.
  EXPECT_EQ(json(entries[1]), json(assCue(2, "0:00:06.00", "0:00:07.00", "{\\pos(1,2)}Next",
                                          {"1", "Alt", "Bob", "10", "20", "30", "Scroll up"})));
  // Blanks around an ASS time are kept, unlike those around an SRT time, while the blank before
  // the first field is dropped.
  EXPECT_EQ(json(entries[2]), json(assCue(3, " 0:00:08.00 ", "0:00:09.00", "SSA line",
                                          {"Marked=0", "*Default", "NTP", "0000", "0000", "0000", "!Effect"})));
  // An empty text after the ninth comma still makes a cue; what counts is that the field is there.
  EXPECT_EQ(json(entries[3]), json(assCue(4, "0:00:10.00", "0:00:11.00", "")));
}

// Adds nothing to the shared fixture; TEST_F takes the suite name from the class, so the type
// gives these tests a suite of their own.
class LoadSubtitleTest : public SubtitleTest {};

TEST_F(LoadSubtitleTest, CrLfGivesTheSameCuesAsLf) {
  // A lone CR is text and stays; the file's bytes are read once whatever holds them
  // (the file as it is, after a BOM, or decoded from UTF-16).
  const std::string lf = "1\n00:00:01,000 --> 00:00:02,000\nA\rx\nB\n\n2\n00:00:03,000 --> 00:00:04,000\n字\n";
  std::string crlf;
  // Puts a CR before each LF only, so the lone CR inside "A\rx" stays single and can be told apart
  // from a line end.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string utf16;
  ASSERT_TRUE(charset::fromUtf8(crlf, "UTF-16LE", utf16, nullptr));
  auto a = LoadSubtitle(app, write("lf.srt", lf));
  // The LF result is checked by itself first; otherwise the comparisons below could pass on empty
  // or equally wrong lists.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].Text, "A\rx\nB");
  // The same text as plain UTF-8, as UTF-8 after its mark, and as UTF-16LE, whose mark is put in
  // front by hand.
  for (const std::string& bytes : {crlf, "\xEF\xBB\xBF" + crlf, "\xFF\xFE" + utf16}) {
    EXPECT_EQ(json(LoadSubtitle(app, write("crlf.srt", bytes))), json(a));
  }
  EXPECT_TRUE(logs().empty());
}

TEST_F(LoadSubtitleTest, ReaderFollowsTheExtension) {
  // Both samples end their lines in CR LF, so a CR left on the text would show up as something
  // other than "Hi".
  const std::string ass = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\r\n";
  const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
  // The content is a reference to one of the two strings above, which outlive the loop.
  struct Case {
    const char* name;
    const std::string& content;
    const char* format;
  };
  // Only the last extension counts, in any letter case: "g.ass.srt" is read as SRT. An unfamiliar
  // extension, or none, also means SRT.
  for (const Case& c : {Case{"a.ass", ass, "ass"}, Case{"b.SSA", ass, "ass"}, Case{"c.Ass", ass, "ass"},
                        Case{"d.srt", srt, "srt"}, Case{"e.sub", srt, "srt"}, Case{"f.txt", srt, "srt"},
                        Case{"noext", srt, "srt"}, Case{"g.ass.srt", srt, "srt"}}) {
    auto entries = LoadSubtitle(app, write(c.name, c.content));
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0].Format, c.format) << c.name;
    EXPECT_EQ(entries[0].Text, "Hi") << c.name;
  }
  // An ASS file read as SRT has no cue, and the other way round.
  EXPECT_TRUE(LoadSubtitle(app, write("h.srt", ass)).empty());
  EXPECT_TRUE(LoadSubtitle(app, write("i.ass", srt)).empty());
  // A file that can be read but holds no cue is no error, so nothing is logged for the two empty
  // results.
  EXPECT_TRUE(logs().empty());
}

TEST_F(LoadSubtitleTest, UnreadableFileIsLoggedAndGivesNull) {
  EXPECT_TRUE(LoadSubtitle(app, dir / "missing.srt").empty());
  // A directory exists but cannot be read as a file, and must fail in the same way as a missing
  // path.
  EXPECT_TRUE(LoadSubtitle(app, dir.path()).empty());
  auto lines = logs();
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(lines[0].rfind("error: 读取字幕失败: ", 0), 0u) << lines[0];
  // Something must follow the prefix, so that the log line says more than that the read failed.
  EXPECT_GT(lines[0].size(), std::string("error: 读取字幕失败: ").size());

  // Through the bridge: null, never an empty list; SRT cues carry assParts null.
  const auto& table = bridgeOperations();
  auto out = table.call(app, "LoadSubtitle", json::array({dir / "missing.srt"}));
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
  // This file is read without trouble but has no time line; the caller gets the same null as for a
  // missing file.
  out = table.call(app, "LoadSubtitle", json::array({write("empty.srt", "no cues here\n")}));
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
  out = table.call(app, "LoadSubtitle", json::array({write("one.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n")}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, json::parse(R"([{"index":1,"start":"00:00:01,000","end":"00:00:02,000","text":"A",
                                        "format":"srt","assParts":null}])"));
  // A number where the path belongs keeps the operation from running, which differs from running
  // and answering null.
  out = table.call(app, "LoadSubtitle", json::array({1}));
  EXPECT_FALSE(out.ran);
}

class PreviewTest : public SubtitleTest {};

TEST_F(PreviewTest, ASSTextsWithoutOverrides) {
  std::string content =
      "[Events]\r\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(10,10)}Hello\\Nthere\r\n"
      "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\an8}{\\b1}\r\n"
      "Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,comment\r\n"
      "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 10 10{\\p0}\r\n"
      "Dialogue: 0,0:00:04.00,0:00:05.00,Default,,0,0,0,,  a, b  \n";
  // A line break mark becomes a blank and outer blanks are trimmed. A text made only of override
  // blocks leaves nothing and gives no line at all.
  auto lines = ReadSubtitlePreview(write("a.ass", content));
  // Drawing commands are not text.
  EXPECT_EQ(lines, (std::vector<std::string>{"Hello there", "a, b"}));
}

// The search for the ninth comma has to stop at the line end. If it ran on, the first line would
// borrow commas from the second and "second" would be lost or cut.
TEST_F(PreviewTest, AShortDialogueLineDoesNotSwallowTheNext) {
  std::string content =
      "Dialogue: 0,0:00:01.00,short\n"
      "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,second\n";
  EXPECT_EQ(ReadSubtitlePreview(write("short.ass", content)), (std::vector<std::string>{"second"}));
}

TEST_F(PreviewTest, ASSLooksAtTwentyDialoguesAndShowsSix) {
  std::string onlyOverrides, many;
  // These twenty use up the whole allowance although none yields text; "late" is the twenty-first
  // and is not reached.
  for (int i = 0; i < 20; ++i) onlyOverrides += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}\n";
  onlyOverrides += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,late\n";
  EXPECT_TRUE(ReadSubtitlePreview(write("a.ssa", onlyOverrides)).empty());
  for (int i = 1; i <= 9; ++i)
    many += "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,line " + std::to_string(i) + "\n";
  // Nine usable texts are cut to six, so the limit on shown lines is separate from the limit on
  // lines looked at.
  auto lines = ReadSubtitlePreview(write("b.ASS", many));
  EXPECT_EQ(lines, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4", "line 5", "line 6"}));
}

TEST_F(PreviewTest, SRTTextLines) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) {
    // The remainder keeps the seconds to one digit, which gives cue 10 the time 00:00:00, earlier
    // than the rest. It lies beyond the six lines shown.
    ten += std::to_string(i) + "\r\n00:00:0" + std::to_string(i % 10) + ",000 --> 00:00:0" + std::to_string(i % 10) +
           ",500\r\ntext " + std::to_string(i) + "\r\n\r\n";
  }
  EXPECT_EQ(ReadSubtitlePreview(write("ten.srt", ten)),
            (std::vector<std::string>{"text 1", "text 2", "text 3", "text 4", "text 5", "text 6"}));
  // Any "-->" makes a time line here, and every following line counts until an empty one.
  EXPECT_EQ(ReadSubtitlePreview(write("x.srt", "1\n00:00:01,000-->00:00:02,000\n  a\nb\n\nc\n")),
            (std::vector<std::string>{"  a", "b"}));
  EXPECT_TRUE(ReadSubtitlePreview(write("none.srt", "just\ntext\n")).empty());
  // An empty path and a missing file both give an empty list without a log line, where
  // LoadSubtitle would report an error.
  EXPECT_TRUE(ReadSubtitlePreview("").empty());
  EXPECT_TRUE(ReadSubtitlePreview(dir / "missing.srt").empty());
  EXPECT_TRUE(logs().empty());
}

TEST_F(PreviewTest, OverlongLineEndsTheReading) {
  // The 70000-character line stops the reading: what came before it is kept, and "after" is not
  // reached although it belongs to the same cue.
  std::string content = "1\n00:00:01,000 --> 00:00:02,000\nfirst\n" + std::string(70000, 'x') + "\nafter\n";
  EXPECT_EQ(ReadSubtitlePreview(write("long.srt", content)), (std::vector<std::string>{"first"}));
  // A line of 1000 characters is still returned whole, so the limit lies somewhere between the two
  // lengths.
  content = "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(1000, 'y') + "\n";
  EXPECT_EQ(ReadSubtitlePreview(write("ok.srt", content)), (std::vector<std::string>{std::string(1000, 'y')}));
}

TEST_F(PreviewTest, BridgeAnswersNullWhenEmpty) {
  const auto& table = bridgeOperations();
  auto out = table.call(app, "ReadSubtitlePreview", json::array({""}));
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.result.is_null());
  // "0 --> 1" is enough for a time line, since the preview looks for the arrow and does not read
  // the times.
  out = table.call(app, "ReadSubtitlePreview", json::array({write("a.srt", "1\n0 --> 1\nhi\n")}));
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, json::array({"hi"}));
}

}  // namespace
}  // namespace corvane::subtest
