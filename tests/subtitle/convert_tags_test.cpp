/*
 * Converts small ASS and SRT files with ConvertSubtitle and compares the output as text, to pin
 * down which looks survive the change of format. From ASS, bold, italic, underline, strike-out and
 * text colour become SRT tags, while fonts, sizes, positions and drawings are dropped. From SRT,
 * the tags become overrides under a generated header whose Default style must name an installed
 * font that covers Chinese. Results are read raw where exact bytes matter and through LoadSubtitle
 * where cues are counted or compared.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

// What a conversion keeps of a cue's looks and what it leaves out.
namespace corvane::subtest {
namespace {

class ConvertTagsTest : public SubtitleTest {};

// Ends right after the Format line of the events, so a test only appends Dialogue or Comment
// lines. Default has no looks of its own, while Note is bold and italic by its flags (-1) and
// yellow by its primary colour.
const std::string kAssHead =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
    "MarginV, Encoding\n"
    "Style: Default,方正准圆_GBK,72,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,1\n"
    "Style: Note,Arial,48,&H0000FFFF,&H000000FF,&H00000000,&H00000000,-1,-1,0,0,100,100,0,0,1,2,1,8,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

TEST_F(ConvertTagsTest, ASSToSRTKeepsTextAndLooksAndDropsSizesPositionsDrawings) {
  struct Case {
    const char* what;
    std::string style, text, srt;  // srt empty: the cue is left out
  };
  // ASS writes colours as blue, green, red, so &H0000FF& is red and comes out as #ff0000; in
  // &H8000FF00& the leading 80 is alpha and is lost. Weight 700 counts as bold and 400 does not.
  // Text in the Note style is tagged bold and italic without any override, and \i0 then leaves
  // only the bold, but the style's yellow is not written out. An italic run across \N is closed at
  // the end of the line and opened again on the next.
  const std::vector<Case> cases = {
      {"plain text", "Default", "你好，世界", "你好，世界"},
      {"line breaks, hard space", "Default", "第一行\\N第二行\\nthird\\hword", "第一行\n第二行\nthird word"},
      {"sizes and fonts dropped", "Default", "{\\fs72\\fn方正准圆_GBK}大字{\\fs20}小字", "大字小字"},
      {"positions, moves, rotation dropped", "Default", "{\\an8\\pos(960,50)\\move(1,2,3,4)\\frz30}顶部", "顶部"},
      {"italic on and off", "Default", "{\\i1}斜体{\\i0}正常", "<i>斜体</i>正常"},
      {"bold by flag and by weight", "Default", "{\\b1}粗{\\b0}细{\\b700}重{\\b400}轻", "<b>粗</b>细<b>重</b>轻"},
      {"underline and strike-out", "Default", "{\\u1}下{\\u0}{\\s1}删{\\s0}", "<u>下</u><s>删</s>"},
      {"colour \\c and \\1c, reset by \\c", "Default", "{\\c&H0000FF&}红{\\1c&HFF0000&}蓝{\\c}白",
       "<font color=\"#ff0000\">红</font><font color=\"#0000ff\">蓝</font>白"},
      {"colour with alpha", "Default", "{\\c&H8000FF00&}绿", "<font color=\"#00ff00\">绿</font>"},
      {"other colours and alpha ignored", "Default", "{\\3c&H0000FF&\\1a&HFF&\\bord3\\be1\\blur2}边", "边"},
      {"looks across a line break", "Default", "{\\i1}一\\N二", "<i>一</i>\n<i>二</i>"},
      {"the style's own bold italic", "Note", "注释{\\i0}直", "<b><i>注释</i></b><b>直</b>"},
      {"\\r back to the style", "Default", "{\\i1\\b1}A{\\r}B", "<b><i>A</i></b>B"},
      {"an unknown style draws as Default", "Missing", "{\\i1}x", "<i>x</i>"},
      {"animated tags show the start", "Default", "{\\t(0,500,\\i1\\fs99)}静", "静"},
      {"a drawing is left out", "Default", "{\\p1}m 0 0 l 100 0 100 100 0 100{\\p0}字", "字"},
      {"a cue that is only a drawing is left out", "Default", "{\\an7\\pos(0,0)\\p1}m 0 0 l 10 0 10 10{\\p0}", ""},
      {"trailing line breaks dropped", "Default", "末尾\\N\\N", "末尾"},
      {"tags only: left out", "Default", "{\\fad(200,200)}", ""},
  };
  std::string ass = kAssHead;
  std::vector<std::string> expected;
  int second = 1;
  for (const auto& c : cases) {
    char line[64];
    // Each row gets its own second and ends half a second later, so cues do not overlap and
    // sorting by time keeps the table's order. The third row, for instance, runs from 3.00 to
    // 3.50.
    std::snprintf(line, sizeof line, "Dialogue: 0,0:00:%02d.00,0:00:%02d.50,", second, second);
    ass += line + c.style + ",,0,0,0,," + c.text + "\n";
    // Rows with no expected text add nothing here, so the count check below fails if a drawing or
    // a tags-only cue gets through.
    if (!c.srt.empty()) expected.push_back(c.srt);
    ++second;
  }
  const std::string src = write("looks.ass", ass);
  ASSERT_TRUE(ConvertSubtitle(app, src, dir / "out"));
  const std::string srt = read(dir / "out/looks.srt");
  EXPECT_EQ(srt.find("size="), std::string::npos) << srt;
  EXPECT_EQ(srt.find("face="), std::string::npos) << srt;
  const auto cues = LoadSubtitle(app, dir / "out/looks.srt");
  ASSERT_EQ(cues.size(), expected.size()) << srt;
  // Counts output cues apart from table rows, because rows that are left out have no cue to match.
  size_t k = 0;
  for (const auto& c : cases) {
    if (c.srt.empty()) continue;
    EXPECT_EQ(cues[k].Text, c.srt) << c.what;
    ++k;
  }
  // Hundredths become milliseconds: 1.50 is written as 00:00:01,500.
  EXPECT_EQ(cues[0].Start, "00:00:01,000");
  EXPECT_EQ(cues[0].End, "00:00:01,500");
  EXPECT_EQ(cues[0].Index, 1);
}

// Events listed out of time order (signs first) come out in time order.
TEST_F(ConvertTagsTest, ASSEventsComeOutInTimeOrder) {
  // The Comment event has the earliest time, so it would come out as cue 1 if it were not skipped.
  // B is listed before A but starts four seconds later.
  const std::string src = write("order.ass", kAssHead +
                                                 "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,B\n"
                                                 "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,not shown\n"
                                                 "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A\n");
  ASSERT_TRUE(ConvertSubtitle(app, src, dir.path()));
  EXPECT_EQ(read(dir / "order.srt"), "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:05,000 --> 00:00:06,000\nB\n");
}

// SRT → ASS: a header that names the program, a style for Chinese text, tags as overrides.
TEST_F(ConvertTagsTest, SRTToASSWritesARealHeaderAndAChineseStyle) {
  const std::string src = write("plain.srt",
                                "1\n00:00:01,000 --> 00:00:02,005\n<i>斜体</i> <b>粗</b> <u>下</u>\n第二行\n\n"
                                "2\n00:00:03,000 --> 00:00:04,000\n<font color=\"#ff0000\" face=\"Arial\" size=\"9\">红"
                                "</font>白 <font color=red>名</font>\n");
  ASSERT_TRUE(ConvertSubtitle(app, src, dir / "out"));
  const std::string ass = read(dir / "out/plain.ass");
  EXPECT_EQ(ass.find("LIBAVCODEC_VERSION"), std::string::npos);
  EXPECT_NE(ass.find("; Script generated by Corvane "), std::string::npos) << ass;
  EXPECT_NE(ass.find("PlayResY: 1080\n"), std::string::npos);
  // ASS times hold only hundredths, and the end of 2,005 ms is rounded up to 2.01, not cut to
  // 2.00. The line break inside the cue becomes \N.
  EXPECT_NE(ass.find("Dialogue: 0,0:00:01.00,0:00:02.01,Default,,0,0,0,,{\\i1}斜体{\\i0} {\\b1}粗{\\b0} "
                     "{\\u1}下{\\u0}\\N第二行\n"),
            std::string::npos)
      << ass;
  // The hex value and the name red give the same override, and a closing font tag becomes a bare
  // \c, which returns to the style's colour. The face and size attributes leave no trace.
  EXPECT_NE(ass.find(",,{\\c&H0000FF&}红{\\c}白 {\\c&H0000FF&}名{\\c}\n"), std::string::npos) << ass;

  // The Default style: a family fontconfig finds with Chinese glyphs, sized for PlayResY.
  const size_t at = ass.find("\nStyle: Default,");
  // Must stop the test here: npos plus 16 would wrap round to 15 and the code below would parse
  // part of the header.
  ASSERT_NE(at, std::string::npos);
  // The searched text is 16 characters long, so the rest starts at the font name, with the size as
  // the next field; atoi stops at the comma after it.
  const std::string rest = ass.substr(at + 16);
  const std::string family = rest.substr(0, rest.find(','));
  const int size = std::atoi(rest.substr(family.size() + 1).c_str());
  // Integer division makes the allowed range 43 to 86 for a height of 1080.
  EXPECT_GE(size, 1080 * 4 / 100);
  EXPECT_LE(size, 1080 * 8 / 100);
  FcConfig* config = FcInitLoadConfigAndFonts();
  // The family and the language go into one pattern, and FcFontList returns only fonts that match
  // both.
  const std::string query = family + ":lang=zh-cn";
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, fields);
  EXPECT_TRUE(fonts != nullptr && fonts->nfont > 0) << "no installed font of family " << family << " covers Chinese";
  // The check above does not end the test when it fails, so the set may still be null here. The
  // caller owns the set, the pattern and the configuration, and frees each one.
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);

  // And it reads back with the same cues.
  const auto cues = LoadSubtitle(app, dir / "out/plain.ass");
  ASSERT_EQ(cues.size(), 2u);
  // Times loaded from ASS stay in ASS form, with a one-digit hour and hundredths.
  EXPECT_EQ(cues[1].Start, "0:00:03.00");
}

}  // namespace
}  // namespace corvane::subtest
