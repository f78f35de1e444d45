// Fonts of styled subtitles: what a script draws with, where each font is found
// (the user's folder, the source's attachments, the installed fonts of a private
// fontconfig configuration), the subsets, and ffmpeg muxing and burning with them.
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/listing.h"
#include "base/text.h"
#include "ffcmd/hardsub.h"
#include "ffcmd/softmux.h"
#include "fonts/fonts.h"
#include "fonts/library.h"
#include "platform/process.h"
#include "subtitle/fontuse.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The tests below use the real font files at these paths, so the machine running them needs the
// DejaVu, WenQuanYi and Noto CJK fonts installed there. Sizes and names are compared with these
// very files.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const std::string kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string kNotoSans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string fileText(const std::string& path) {
  std::string content;
  readWholeFile(path, content);
  return content;
}

// --- what a script draws with ---

std::string script(const std::string& styles, const std::string& events, const std::string& info = "") {
  // The two Format lines fix the field order that style() and dialogue() write, so a change here
  // needs the same change there. Styles and events must end their own lines; info adds header
  // lines such as PlayResX.
  return "[Script Info]\nScriptType: v4.00+\n" + info + "\n[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
         "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
         "MarginR, MarginV, Encoding\n" +
         styles + "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         events;
}

// Bold and italic are written as given, and ASS uses -1 for on and 0 for off.
std::string style(const std::string& name, const std::string& font, int bold = 0, int italic = 0) {
  return "Style: " + name + "," + font + ",40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000," + std::to_string(bold) +
         "," + std::to_string(italic) + ",0,0,100,100,0,0,1,2,0,2,10,10,10,1\n";
}

// The text is the last field, so it may contain commas.
std::string dialogue(const std::string& styleName, const std::string& text) {
  return "Dialogue: 0,0:00:00.00,0:00:05.00," + styleName + ",,0,0,0,," + text + "\n";
}

// A printable mirror of FontUse for the tables: characters are held as text instead of code
// points, and vertical defaults to false so that most rows can leave it out.
struct Used {
  std::string family;
  bool bold, italic;
  std::string characters;
  int64_t lines;
  Args styles;
  bool vertical = false;
};

std::vector<Used> used(const std::vector<FontUse>& uses) {
  std::vector<Used> out;
  for (const auto& u : uses) {
    out.push_back({u.family, u.bold, u.italic, codePointsText(u.characters), u.lines, u.styles, u.vertical});
  }
  return out;
}

// A failed ASSERT leaves just this helper, so the caller goes on with its next table row. Checking
// the sizes first keeps the indexing in range.
void expectUsed(const std::vector<Used>& got, const std::vector<Used>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].family, want[k].family) << name << " #" << k;
    EXPECT_EQ(got[k].bold, want[k].bold) << name << " " << got[k].family;
    EXPECT_EQ(got[k].italic, want[k].italic) << name << " " << got[k].family;
    EXPECT_EQ(got[k].characters, want[k].characters) << name << " " << got[k].family;
    EXPECT_EQ(got[k].lines, want[k].lines) << name << " " << got[k].family;
    EXPECT_EQ(got[k].styles, want[k].styles) << name << " " << got[k].family;
    EXPECT_EQ(got[k].vertical, want[k].vertical) << name << " " << got[k].family;
  }
}

// Rows come in order of first use, and the characters of a row are sorted and unique, so drawing
// "ba" reports "ab". The line count goes by events: a font left and taken up again within one line
// still counts one.
TEST(AssFontUsage, Table) {
  // Title is bold through its style (-1), which lets the override cases tell a return to the
  // style's weight from a plain reset to regular.
  const std::string two = style("Default", "Sans A") + style("Title", "Serif B", -1, 0) + style("Unused", "Never C");
  struct Case {
    const char* name;
    std::string script;
    std::vector<Used> want;
  };
  // The weight case starts in bold Title: a is bold, \b0 makes b regular, \i1 makes c italic, and
  // \b without a value returns to the style's bold, so d is bold italic. \i0\b900 makes e plain
  // bold, which joins a, and \b300 counts as not bold, so f joins b.
  const Case cases[] = {
      {"style font; comments and unused styles do not count",
       script(two, dialogue("Default", "ba") + "Comment: 0,0:00:00.00,0:00:05.00,Unused,,0,0,0,,zz\n" +
                       dialogue("Title", "c")),
       {{"Sans A", false, false, "ab", 1, {"Default"}}, {"Serif B", true, false, "c", 1, {"Title"}}}},
      {"\\fn switches and an empty \\fn goes back to the style's",
       script(two, dialogue("Default", "a{\\fnMono D}b{\\fn}c")),
       {{"Sans A", false, false, "ac", 1, {"Default"}}, {"Mono D", false, false, "b", 1, {"Default"}}}},
      {"\\b and \\i; without a value back to the style; weights",
       script(two, dialogue("Title", "a{\\b0}b{\\i1}c{\\b}d{\\i0\\b900}e{\\b300}f")),
       {{"Serif B", true, false, "ae", 1, {"Title"}},
        {"Serif B", false, false, "bf", 1, {"Title"}},
        {"Serif B", false, true, "c", 1, {"Title"}},
        {"Serif B", true, true, "d", 1, {"Title"}}}},
      {"\\r resets to the named style, or to the line's own",
       script(two, dialogue("Default", "{\\fnX}a{\\rTitle}b{\\r}c{\\rMissing}d")),
       {{"X", false, false, "a", 1, {"Default"}},
        {"Serif B", true, false, "b", 1, {"Title"}},
        {"Sans A", false, false, "cd", 1, {"Default"}}}},
      {"vertical @ names the same family; case of names does not split a family",
       script(two, dialogue("Default", "{\\fn@Sans A}縦") + dialogue("Default", "{\\fnsans a}x")),
       {{"Sans A", false, false, "x縦", 2, {"Default"}, true}}},
      {"tags that only look alike: \\be \\blur \\bord \\iclip \\fs \\fe",
       script(two, dialogue("Default", "{\\be1\\blur2\\bord3\\iclip(0,0,1,1)\\fs20\\fe1}a")),
       {{"Sans A", false, false, "a", 1, {"Default"}}}},
      {"drawings, line breaks and empty lines draw no characters; \\h is a no-break space",
       script(two, dialogue("Default", "{\\p1}m 0 0 l 1 1{\\p0}a\\Nb\\nc\\hd") + dialogue("Title", "") +
                       dialogue("Title", "{\\p1}m 0 0 l 9 9")),
       {{"Sans A", false, false, "abcd\u00a0", 1, {"Default"}}}},
      {"unknown style draws with Default; '*' and case of Default ignored",
       script(two, dialogue("Nope", "a") + dialogue("*default", "b")),
       {{"Sans A", false, false, "ab", 2, {"Default"}}}},
      {"unclosed brace is text",
       script(two, dialogue("Default", "{a")),
       {{"Sans A", false, false, "a{", 1, {"Default"}}}},
  };
  for (const auto& c : cases) expectUsed(used(assFontUsage(c.script)), c.want, c.name);
}

TEST(AssFontUsage, RealSsaScriptFromTheCorpus) {
  const std::string path = CORVANE_SOURCE_DIR "/../shared/corpus/encodings/jpsubs__deathnote01_fonts_graphics.ssa";
  // The corpus lies outside the source tree, so a checkout without it skips this test.
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus at " << path;
  std::vector<FontUse> uses;
  std::string error;
  ASSERT_TRUE(subtitleFontUsage(path, "", uses, &error)) << error;
  std::map<std::string, const FontUse*> byFamily;
  for (const auto& u : uses) {
    EXPECT_TRUE(u.bold) << u.family;  // every style of the script is bold (-1)
    // These pointers lead into uses and hold until uses is filled again, as happens further down
    // for the SRT. The map must not be read after that.
    byFamily[u.family] = &u;
  }
  // Styles whose lines are empty ("E to J") or never used ("Kira in Shadow") add
  // nothing; their fonts count only where an override names them.
  EXPECT_EQ(byFamily.size(), 6u);
  for (const char* family : {"MS PGothic", "Monotype Corsiva", "Death Font", "華康古印體", "MS Gothic", "Cloister Black"}) {
    EXPECT_EQ(byFamily.count(family), 1u) << family;
  }
  EXPECT_EQ(byFamily["Death Font"]->lines, 2);
  EXPECT_EQ(codePointsText(byFamily["Death Font"]->characters), " ADEHJNOTciuy");
  EXPECT_EQ(byFamily["Monotype Corsiva"]->styles, Args{"ps"});
  EXPECT_GT(byFamily["MS PGothic"]->lines, 300);
  // SRT names no font.
  testing::TempDir dir;
  writeWholeFile(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nhi\n");
  // uses still holds the fonts of the script above, so finding it empty shows that the call clears
  // earlier results.
  ASSERT_TRUE(subtitleFontUsage(dir / "a.srt", "", uses, &error));
  EXPECT_TRUE(uses.empty());
  EXPECT_FALSE(subtitleFontUsage(dir / "missing.ass", "", uses, &error));
  // rfind with position 0 tests for a prefix; what follows it is left open.
  EXPECT_EQ(error.rfind("读取字幕失败: ", 0), 0u) << error;
}

// The font name is stored in GB18030 as well, so both the family and the drawn characters must
// come back as UTF-8.
TEST(AssFontUsage, ReadsTheScriptInItsEncoding) {
  testing::TempDir dir;
  // "字幕" in GB18030 in a style name and a line.
  const std::string gb = script(style("Default", "\xce\xc4\xc8\xaa\xe6\xe4"), dialogue("Default", "\xd7\xd6\xc4\xbb"));
  writeWholeFile(dir / "gb.ass", gb);
  std::vector<FontUse> uses;
  ASSERT_TRUE(subtitleFontUsage(dir / "gb.ass", "GB18030", uses, nullptr));
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].family, "文泉驿");
  EXPECT_EQ(codePointsText(uses[0].characters), "字幕");
}

// --- finding, subsetting and using the fonts ---

// An input folder with the WenQuanYi collection, a source MKV carrying DejaVu Sans
// Mono, and installed fonts of DejaVu Serif (four faces) and Noto Sans CJK.
class FontsEnv : public ::testing::Test {
 protected:
  // Runs once for the whole fixture. The tests share this tree and write their own files into
  // separate temporary directories, so their order does not matter.
  static void SetUpTestSuite() {
    root_ = new testing::TempDir;
    fs::create_directories(*root_ / "installed");
    fs::create_directories(*root_ / "input/fonts");
    fs::create_directories(*root_ / "nothing");
    for (const char* f : {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
                          "DejaVuSerif-BoldItalic.ttf"}) {
      // Links are enough for installed fonts. DejaVu Sans itself is left out on purpose of the
      // table below, where it has to be reported missing even though its relatives are here.
      fs::create_symlink(kDejaVu + f, *root_ / ("installed/" + std::string(f)));
    }
    fs::create_symlink(kNotoSans, *root_ / "installed/NotoSansCJK-Regular.ttc");
    // The user's copy sits in the folder's "fonts" subfolder, under a name that says nothing.
    fs::copy_file(kWqy, *root_ / "input/fonts/f1.ttc");
    // An empty dir gives a configuration without font folders, which burnedFrame uses to hide the
    // installed fonts. The cache stays inside the temporary tree.
    auto conf = [&](const std::string& dir) {
      return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n" +
             (dir.empty() ? std::string() : "  <dir>" + dir + "</dir>\n") + "  <cachedir>" + (*root_ / "cache") +
             "</cachedir>\n</fontconfig>\n";
    };
    writeWholeFile(*root_ / "fonts.conf", conf(*root_ / "installed"));
    writeWholeFile(*root_ / "empty.conf", conf(""));
    // fontconfig reads this variable when it loads its configuration, so it is set before any test
    // of this fixture looks up a font. Child processes inherit it too unless they override it.
    setenv("FONTCONFIG_FILE", (*root_ / "fonts.conf").c_str(), 1);

    writeWholeFile(*root_ / "kept.ass", script(style("Default", "DejaVu Sans Mono"), dialogue("Default", "kept")));
    // Makes a one-second source without sound, with one subtitle track and one attached font. No
    // filename tag is given, so the attachment is named after the file, DejaVuSansMono.ttf, as
    // later tests expect.
    auto r = platform::run(
        {"ffmpeg",
         {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=160x90:r=5:d=1", "-i", *root_ / "kept.ass",
          "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:s", "copy", "-attach",
          kDejaVu + "DejaVuSansMono.ttf", "-metadata:s:t:0", "mimetype=font/ttf", *root_ / "input/ep01.mkv"},
         {}},
        platform::Capture::Combined);
    ASSERT_TRUE(r.succeeded()) << r.output;
    writeWholeFile(*root_ / "input/ep01.ass", kEpisode());
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  // The lines produce twelve font rows in a fixed order, and later tests index them by position.
  // The first line alone gives two, WenQuanYi regular and bold; the second gives DejaVu Serif
  // regular, bold and italic. Nowhere Sans is drawn on two lines under two styles, for the counts
  // in the warnings. The Unused style and the Comment line must leave no row.
  static std::string kEpisode() {
    return script(style("Default", "WenQuanYi Micro Hei") + style("Sign", "文泉驿微米黑") +
                      style("Vert", "@Noto Sans CJK SC") + style("Unused", "Nowhere Unused"),
                  dialogue("Default", "你好 Hello{\\b1}粗") +
                      dialogue("Default", "{\\fnDejaVu Serif}Serif {\\b1}Bold{\\b0\\i1}Italic") +
                      dialogue("Default", "{\\fnDejaVu Serif Bold}Full") +
                      dialogue("Default", "{\\fnWenQuanYi Micro Hei Mono}等宽") + dialogue("Sign", "微米黑") +
                      dialogue("Vert", "竖排（）") + dialogue("Default", "{\\fnDejaVu Sans Mono}mono") +
                      dialogue("Default", "{\\fnNowhere Sans}缺") + dialogue("Sign", "{\\fnNowhere Sans}缺") +
                      dialogue("Default", "{\\fnDejaVu Sans}substitute") +
                      "Comment: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\fnCommented Font}x\n");
  }

  // Leaves keepSourceAttachments and hardsub at their defaults; tests that need them set them
  // afterwards.
  static FontRequest request(const std::string& mode, const std::string& work) {
    FontRequest r;
    r.subtitles = {*root_ / "input/ep01.ass"};
    r.video = *root_ / "input/ep01.mkv";
    r.inputDir = *root_ / "input";
    r.fontMode = mode;
    r.workDir = work;
    return r;
  }

  static testing::TempDir* root_;
};

testing::TempDir* FontsEnv::root_ = nullptr;

TEST_F(FontsEnv, EachFontIsFoundWhereItLives) {
  FontCache cache;
  std::string error;
  // No font folder is passed, yet folder fonts are expected: they are found next to the given
  // files.
  auto rows = checkSubtitleFonts(*root_ / "input/ep01.ass", *root_ / "input/ep01.mkv", "", cache, &error);
  ASSERT_TRUE(error.empty()) << error;
  struct Want {
    const char* what;
    std::string family;
    bool bold, italic;
    std::string source;
    // For an attached font this is the video that carries it, not the name of the font file.
    std::string file;  // base name
    int64_t face;
  };
  const std::string folderFont = "f1.ttc";
  // Rows follow the order of first use in kEpisode(). The face is the index within the file, which
  // matters for collections: WenQuanYi Micro Hei Mono is face 1 of f1.ttc, and Noto Sans CJK SC is
  // face 2 of its collection.
  const Want table[] = {
      {"style font, only in the folder", "WenQuanYi Micro Hei", false, false, "folder", folderFont, 0},
      {"bold of a family without a bold face: its regular face", "WenQuanYi Micro Hei", true, false, "folder",
       folderFont, 0},
      {"\\fn override, only installed", "DejaVu Serif", false, false, "system", "DejaVuSerif.ttf", 0},
      {"bold face", "DejaVu Serif", true, false, "system", "DejaVuSerif-Bold.ttf", 0},
      {"italic face", "DejaVu Serif", false, true, "system", "DejaVuSerif-Italic.ttf", 0},
      {"full name picks its face", "DejaVu Serif Bold", false, false, "system", "DejaVuSerif-Bold.ttf", 0},
      {"second face of a collection", "WenQuanYi Micro Hei Mono", false, false, "folder", folderFont, 1},
      {"localized family name", "文泉驿微米黑", false, false, "folder", folderFont, 0},
      {"vertical @ name, installed collection", "Noto Sans CJK SC", false, false, "system", "NotoSansCJK-Regular.ttc",
       2},
      {"only attached to the source", "DejaVu Sans Mono", false, false, "attachment", "ep01.mkv", 0},
      {"nowhere", "Nowhere Sans", false, false, "", "", 0},
      {"fontconfig would substitute: missing", "DejaVu Sans", false, false, "", "", 0},
  };
  // Ends the test on a different number of rows, since the loop and the fixed indexes below rely
  // on twelve.
  ASSERT_EQ(rows.size(), std::size(table));
  for (size_t k = 0; k < rows.size(); ++k) {
    const Want& w = table[k];
    EXPECT_EQ(rows[k].Family, w.family) << w.what;
    EXPECT_EQ(rows[k].Bold, w.bold) << w.what;
    EXPECT_EQ(rows[k].Italic, w.italic) << w.what;
    EXPECT_EQ(rows[k].Source, w.source) << w.what;
    EXPECT_EQ(baseName(rows[k].Found), w.file) << w.what;
    EXPECT_EQ(rows[k].Face, w.face) << w.what;
  }
  // "你好 Hello" with its characters sorted and the second l dropped. The 粗 of the same line is
  // drawn bold and so belongs to row 1.
  EXPECT_EQ(rows[0].Characters, " Helo你好");
  EXPECT_EQ(rows[10].Lines, 2);
  EXPECT_EQ(rows[10].Styles, (Args{"Default", "Sign"}));
  // The bridge form: the same rows as JSON, the video left out.
  auto noVideo = checkSubtitleFonts(*root_ / "input/ep01.ass", "", "", cache, &error);
  // Row 9 is DejaVu Sans Mono, which has no source left once the video that carries it is not
  // given.
  EXPECT_EQ(noVideo[9].Source, "");
  EXPECT_EQ(json(rows[0])["characters"], " Helo你好");
  EXPECT_EQ(missingFontFamilies({*root_ / "input/ep01.ass"}, "", *root_ / "input/ep01.mkv", *root_ / "input", cache),
            (Args{"Nowhere Sans", "DejaVu Sans"}));
}

// The names a player matches a font by, read from the font's own bytes.
std::set<std::string> namesOf(const std::string& bytes) {
  std::set<std::string> out;
  for (const auto& face : fontlib::scanFontData(bytes.data(), bytes.size(), 0)) {
    out.insert(face.familyNames.begin(), face.familyNames.end());
    out.insert(face.exactNames.begin(), face.exactNames.end());
  }
  return out;
}

// True if face 0 maps every character of the text to a glyph. This asks the font's character map
// alone and shapes nothing.
bool drawsAll(const std::string& bytes, const std::string& text) {
  // HarfBuzz reads the caller's bytes in place and no destroy callback is given, so bytes must
  // outlive the blob.
  hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  bool all = true;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    // The parameter called text does not hide the namespace, because a name before :: is looked up
    // among namespaces and types only. decodeAt also reports the length of the character, which
    // moves the loop on.
    const int32_t cp = text::decodeAt(text, i, &length);
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, static_cast<hb_codepoint_t>(cp), &glyph)) all = false;
    i += length;
  }
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return all;
}

// Twelve rows become seven attachments. Two rows are missing fonts; the regular, bold and
// localized WenQuanYi rows share one face; and DejaVu Serif Bold is reached both by weight and by
// its full name. That leaves 12 - 2 - 2 - 1 = 7.
TEST_F(FontsEnv, SubsetsCarryTheirNamesAndGlyphsAndReportWhatIsMissing) {
  testing::TempDir work;
  FontCache cache;
  PairFonts pf = prepareFonts(request("subset", work.path()), cache);
  struct Want {
    std::string name, type, draws, nameInside;
  };
  // The characters of rows that share a face are merged: the first subset draws those of three
  // rows, and "BoldFull" joins two. Names inside the font are compared in lower case, and
  // dejavuserif-bold is the form without spaces that a font carries as its PostScript name.
  const Want want[] = {
      {"WenQuanYi Micro Hei.ttf", "font/ttf", "你好Hello粗微米黑", "文泉驿微米黑"},
      {"DejaVu Serif.ttf", "font/ttf", "Serif", "dejavu serif"},
      {"DejaVu Serif Bold.ttf", "font/ttf", "BoldFull", "dejavuserif-bold"},
      {"DejaVu Serif Italic.ttf", "font/ttf", "Italic", "dejavu serif italic"},
      {"WenQuanYi Micro Hei Mono.ttf", "font/ttf", "等宽", "文泉驿等宽微米黑"},
      {"Noto Sans CJK SC.otf", "font/otf", "竖排（）", "noto sans cjk sc"},
      {"DejaVu Sans Mono.ttf", "font/ttf", "mono", "dejavu sans mono"},
  };
  ASSERT_EQ(pf.mux.files.size(), std::size(want));
  int64_t subsetBytes = 0;
  for (size_t k = 0; k < std::size(want); ++k) {
    const FontAttachment& a = pf.mux.files[k];
    EXPECT_EQ(a.name, want[k].name);
    EXPECT_EQ(a.mimeType, want[k].type) << a.name;
    EXPECT_EQ(dirName(a.path), work.path()) << a.name;
    const std::string bytes = fileText(a.path);
    // Summed from the files on disk, to be compared with the total that prepareFonts reports.
    subsetBytes += static_cast<int64_t>(bytes.size());
    hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    EXPECT_EQ(hb_face_count(blob), 1u) << a.name;  // a face of a collection becomes a font of its own
    hb_blob_destroy(blob);
    EXPECT_TRUE(drawsAll(bytes, want[k].draws)) << a.name;
    EXPECT_FALSE(drawsAll(bytes, "瀑")) << a.name;  // what no line draws is gone
    EXPECT_EQ(namesOf(bytes).count(want[k].nameInside), 1u) << a.name;
  }
  EXPECT_EQ(pf.faces, 7);
  EXPECT_EQ(pf.subsetBytes, subsetBytes);
  // Nothing was asked to be kept from the source, which is why DejaVu Sans Mono appears among the
  // subsets although the video already carries it.
  EXPECT_EQ(pf.mux.keptAttachments, 0u);
  // Each source file once: the collection in the folder, four installed files, the attachment.
  const int64_t original = static_cast<int64_t>(fs::file_size(kWqy) + fs::file_size(kNotoSans) +
                                                fs::file_size(kDejaVu + "DejaVuSerif.ttf") +
                                                fs::file_size(kDejaVu + "DejaVuSerif-Bold.ttf") +
                                                fs::file_size(kDejaVu + "DejaVuSerif-Italic.ttf") +
                                                fs::file_size(kDejaVu + "DejaVuSansMono.ttf"));
  EXPECT_EQ(pf.originalBytes, original);
  // All subsets together must stay below a fiftieth, or 2%, of the whole files.
  EXPECT_LT(pf.subsetBytes * 50, pf.originalBytes);
  char info[128];
  std::snprintf(info, sizeof info, "字体: 7 个（子集共 %.1f KB，原 %.1f MB）", subsetBytes / 1024.0,
                original / (1024.0 * 1024.0));
  // A missing family names its first style and adds 等 when there are more. Nowhere Sans is used by
  // Default and Sign on two lines, DejaVu Sans by Default on one.
  EXPECT_EQ(pf.logLines, (std::vector<LogLine>{{"info", info},
                                               {"warn", "缺少字体: Nowhere Sans（样式 Default 等，共 2 行）"},
                                               {"warn", "缺少字体: DejaVu Sans（样式 Default，共 1 行）"}}));
  ASSERT_EQ(pf.missing.size(), 2u);
  EXPECT_EQ(pf.missing[0].styles, (Args{"Default", "Sign"}));
  EXPECT_TRUE(pf.fontsDir.empty());
}

// A face found by its name may still lack characters the subtitle draws with it: a
// cut of the folder's font without four traditional characters, and a Latin-only font
// used for a CJK credit. The check names them, the batch warns once per family, and
// what is attached stays as it was.
TEST_F(FontsEnv, CharactersAFaceLacksAreNamed) {
  testing::TempDir dir;
  fs::create_directories(dir / "fonts");
  // Face 0 of the collection is WenQuanYi Micro Hei, the family that the script below asks for.
  std::vector<fontlib::Face> faces = fontlib::scanFontFile(kWqy);
  ASSERT_FALSE(faces.empty());
  std::vector<uint32_t> kept;
  // The cut keeps just these characters. The script will also ask for 話該麼辦們, which the cut
  // therefore lacks.
  for (const std::string text : {"你好我们走", "Hello"}) {
    for (size_t i = 0; i < text.size();) {
      size_t length = 1;
      kept.push_back(static_cast<uint32_t>(text::decodeAt(text, i, &length)));
      i += length;
    }
  }
  const std::string cut = fontlib::subsetFace(faces[0], kept, false);
  ASSERT_FALSE(cut.empty());
  // The file name has nothing to do with the family, so the font must be found by the names stored
  // inside it.
  writeWholeFile(dir / "fonts/kaiti.ttf", cut);
  // Spaces (also \h and the ideographic one) are laid out without a glyph of the font.
  writeWholeFile(dir / "a.ass",
                 script(style("Default", "WenQuanYi Micro Hei") + style("Credit", "DejaVu Serif"),
                        dialogue("Default", "你好 話該麼辦\\h我們") + dialogue("Default", "{\\b1}你好") +
                            dialogue("Credit", "Credit　字幕 Serif")));
  FontCache cache;
  std::string error;
  const auto rows = checkSubtitleFonts(dir / "a.ass", "", "", cache, &error);
  ASSERT_TRUE(error.empty()) << error;
  std::map<std::string, std::string> lacking;
  // The suffix keeps the two weights apart. Both are drawn with the cut, but the bold one needs
  // only 你好 and so lacks nothing.
  for (const auto& row : rows) lacking[row.Family + (row.Bold ? " bold" : "")] = row.MissingCharacters;
  // Missing characters come in code point order, not in the order of the text, and none of the
  // spaces is listed.
  EXPECT_EQ(lacking, (std::map<std::string, std::string>{
                         {"WenQuanYi Micro Hei", "們話該辦麼"}, {"WenQuanYi Micro Hei bold", ""}, {"DejaVu Serif", "字幕"}}));
  EXPECT_EQ(json(rows[0])["missingCharacters"], "們話該辦麼");

  testing::TempDir work;
  FontRequest r;
  r.subtitles = {dir / "a.ass"};
  r.inputDir = dir.path();
  r.workDir = work.path();
  const PairFonts pf = prepareFonts(r, cache);
  EXPECT_EQ(pf.faces, 2);  // attached all the same, the cut and DejaVu Serif
  std::vector<LogLine> warnings;
  // The info line with the sizes is left out, since it varies with the fonts installed.
  for (const auto& line : pf.logLines) {
    if (line.level == "warn") warnings.push_back(line);
  }
  EXPECT_EQ(warnings, (std::vector<LogLine>{{"warn", "字体 WenQuanYi Micro Hei 缺少 5 个字：們話該辦麼"},
                                            {"warn", "字体 DejaVu Serif 缺少 2 个字：字幕"}}));
  // The preview gives the same sentences as the warnings, as plain strings without a level.
  const FontPreview preview = previewFonts({dir / "a.ass"}, "", "", dir.path(), cache);
  EXPECT_TRUE(preview.missing.empty());
  EXPECT_EQ(preview.lacking, (Args{"字体 WenQuanYi Micro Hei 缺少 5 个字：們話該辦麼", "字体 DejaVu Serif 缺少 2 个字：字幕"}));
  // A long list shows its first ten characters.
  EXPECT_EQ(lackingFontText({"X", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}}),
            "字体 X 缺少 12 个字：abcdefghij…");
  // Exactly ten characters are all shown, so no ellipsis follows; it starts with the eleventh.
  EXPECT_EQ(lackingFontText({"X", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}}), "字体 X 缺少 10 个字：abcdefghij");
}

// A line drawn in two weights of a missing family is one line of it.
TEST_F(FontsEnv, AMissingFamilyCountsLinesNotFaces) {
  testing::TempDir dir;
  writeWholeFile(dir / "a.ass", script(style("Default", "Nowhere Sans"),
                                       dialogue("Default", "a{\\b1}b") + dialogue("Default", "{\\b1}c") +
                                           dialogue("Default", "d")));
  writeWholeFile(dir / "b.ass", script(style("Default", "Nowhere Sans"), dialogue("Default", "a{\\i1}b")));
  testing::TempDir work;
  FontRequest r;
  r.subtitles = {dir / "a.ass", dir / "b.ass"};
  r.inputDir = dir.path();
  r.workDir = work.path();
  FontCache cache;
  const PairFonts pf = prepareFonts(r, cache);
  // The first file counts 3 lines, even though its first line uses both weights, and the second
  // file adds 1, which makes 4. Adding up the lines of each face would give 6. No font was found
  // at all, so there is no info line either.
  EXPECT_EQ(pf.logLines, (std::vector<LogLine>{{"warn", "缺少字体: Nowhere Sans（样式 Default，共 4 行）"}}));
}

// One script and video go through each mode, so the rows differ by the request alone. Attached
// fonts keep the order of first use.
TEST_F(FontsEnv, ModesKeptAttachmentsAndTheBurnFolder) {
  struct Case {
    const char* what;
    std::string mode;
    bool keep, hardsub;
    std::vector<std::pair<std::string, std::string>> attached;  // name, type
    size_t kept;
    Args fontsDir;  // files of the burn folder
  };
  // In the first row the source already carries DejaVu Sans Mono, so six subsets are attached and
  // one attachment is kept. In full mode both WenQuanYi faces come from f1.ttc, which is attached
  // once. For burning nothing is attached, and the folder holds the user's font and the source's,
  // without the installed ones.
  const Case cases[] = {
      {"kept attachments are not attached twice",
       "subset",
       true,
       false,
       {{"WenQuanYi Micro Hei.ttf", "font/ttf"},
        {"DejaVu Serif.ttf", "font/ttf"},
        {"DejaVu Serif Bold.ttf", "font/ttf"},
        {"DejaVu Serif Italic.ttf", "font/ttf"},
        {"WenQuanYi Micro Hei Mono.ttf", "font/ttf"},
        {"Noto Sans CJK SC.otf", "font/otf"}},
       1,
       {}},
      {"full: every used file once, whole",
       "full",
       false,
       false,
       {{"f1.ttc", "font/collection"},
        {"DejaVuSerif.ttf", "font/ttf"},
        {"DejaVuSerif-Bold.ttf", "font/ttf"},
        {"DejaVuSerif-Italic.ttf", "font/ttf"},
        {"NotoSansCJK-Regular.ttc", "font/collection"},
        {"DejaVuSansMono.ttf", "font/ttf"}},
       0,
       {}},
      {"folder: the folder's files, used or not", "folder", false, false, {{"f1.ttc", "font/collection"}}, 0, {}},
      {"hard-sub: the user's and the source's files for the filter",
       "subset",
       true,
       true,
       {},
       0,
       {"DejaVuSansMono.ttf", "f1.ttc"}},
  };
  // One cache serves all modes while the work folder is new for each, so cached results must not
  // depend on an earlier work folder.
  FontCache cache;
  for (const auto& c : cases) {
    testing::TempDir work;
    FontRequest r = request(c.mode, work.path());
    r.keepSourceAttachments = c.keep;
    r.hardsub = c.hardsub;
    PairFonts pf = prepareFonts(r, cache);
    std::vector<std::pair<std::string, std::string>> attached;
    for (const auto& a : pf.mux.files) attached.emplace_back(a.name, a.mimeType);
    EXPECT_EQ(attached, c.attached) << c.what;
    EXPECT_EQ(pf.mux.keptAttachments, c.kept) << c.what;
    Args dirFiles;
    if (!pf.fontsDir.empty()) {
      for (const auto& e : fs::directory_iterator(pf.fontsDir)) dirFiles.push_back(e.path().filename());
      // Directory iteration has no fixed order, so the names are sorted before they are compared.
      std::sort(dirFiles.begin(), dirFiles.end());
      // The burn folder lies directly in the work folder and so disappears together with it.
      EXPECT_EQ(dirName(pf.fontsDir), work.path()) << c.what;
    }
    EXPECT_EQ(dirFiles, c.fontsDir) << c.what;
    if (c.mode == "full") {
      // Whole files, byte for byte; the source's attachment written out.
      EXPECT_TRUE(fileText(pf.mux.files[4].path) == fileText(kNotoSans));
      // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary fonts.
      EXPECT_TRUE(fileText(pf.mux.files[5].path) == fileText(kDejaVu + "DejaVuSansMono.ttf"));
    }
  }
}

// Opening a FIFO for reading waits until something writes to it, and /dev/zero never ends. The
// kind of file has to be checked before reading, or this test would hang instead of failing.
TEST_F(FontsEnv, FifosAndDevicesAreNeitherSubtitlesNorVideos) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.ass").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.mkv").c_str(), 0644), 0);
  FontCache cache;
  std::string error;
  EXPECT_TRUE(checkSubtitleFonts(dir / "fifo.ass", "", "", cache, &error).empty());
  EXPECT_NE(error.find("不是普通文件"), std::string::npos) << error;
  for (const std::string& video : {dir / "fifo.mkv", std::string("/dev/zero")}) {
    error.clear();
    auto rows = checkSubtitleFonts(*root_ / "input/ep01.ass", video, "", cache, &error);
    // An unusable video costs its attachments and nothing more: all twelve rows are still
    // reported.
    EXPECT_EQ(rows.size(), 12u) << video;
    EXPECT_EQ(rows[9].Source, "") << video;  // the attachment-only font is then missing
  }
}

TEST_F(FontsEnv, StopHookEndsTheWork) {
  testing::TempDir work;
  FontCache cache;
  FontRequest r = request("subset", work.path());
  // Asks for a stop from the very first check, so the result must be marked as stopped and list no
  // fonts to attach.
  r.stopped = [] { return true; };
  PairFonts pf = prepareFonts(r, cache);
  EXPECT_TRUE(pf.stopped);
  EXPECT_TRUE(pf.mux.files.empty());
}

// --- with ffmpeg ---

struct ProbedAttachment {
  std::string name, type;
  int64_t size;
  // Lets whole vectors be compared at once, order included.
  bool operator==(const ProbedAttachment&) const = default;
};

// Reads the attachments back with the library's own reader. The test below also asks ffprobe, so
// that an error shared by writing and reading would show.
std::vector<ProbedAttachment> attachmentsOf(const std::string& video) {
  std::vector<ProbedAttachment> out;
  const fontlib::VideoFonts fonts = fontlib::readVideoFonts(video);
  for (const auto& f : fonts.fonts) out.push_back({f.name, f.mimeType, static_cast<int64_t>(f.bytes->size())});
  return out;
}

TEST_F(FontsEnv, SoftMuxAttachesTheSubsetsAndKeepsTheSourceFonts) {
  testing::TempDir work;
  FontCache cache;
  FontRequest r = request("subset", work.path());
  r.keepSourceAttachments = true;
  PairFonts pf = prepareFonts(r, cache);
  // EmbedFonts and KeepOriginalSubs have to agree with the request above. prepareFonts counted one
  // kept attachment, and buildSoftMuxCmd numbers the new fonts from 1 only if it also maps the
  // source's.
  ProcessOptions o;
  o.Format = "mkv";
  o.EmbedFonts = true;
  o.KeepOriginalSubs = true;
  o.AudioTrackIndex = -1;
  const std::string out = work / "out.mkv";
  auto cmd = buildSoftMuxCmd(r.video, r.subtitles, out, o, {}, &pf.mux);
  auto run = platform::run(cmd, platform::Capture::Combined);
  ASSERT_TRUE(run.succeeded()) << run.output;
  // The kept font comes first and at its full size, followed by the subsets in the order in which
  // they were prepared.
  std::vector<ProbedAttachment> want = {
      {"DejaVuSansMono.ttf", "font/ttf", static_cast<int64_t>(fs::file_size(kDejaVu + "DejaVuSansMono.ttf"))}};
  for (const auto& a : pf.mux.files) {
    want.push_back({a.name, a.mimeType, static_cast<int64_t>(fs::file_size(a.path))});
  }
  EXPECT_EQ(attachmentsOf(out), want);
  // ffprobe sees the same names and types, and both subtitle tracks.
  auto probe = platform::run({"ffprobe",
                              {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=filename,mimetype", "-of",
                               "csv=p=0", out},
                              {}},
                             platform::Capture::Stdout);
  EXPECT_NE(probe.output.find("attachment,Noto Sans CJK SC.otf,font/otf"), std::string::npos) << probe.output;
  // One output line per stream: 1 video, 2 subtitle tracks, and 7 attachments made up of the kept
  // font and six subsets. The source has no audio.
  EXPECT_EQ(std::count(probe.output.begin(), probe.output.end(), '\n'), 1 + 2 + 7) << probe.output;
}

// One frame of the script drawn over black, as raw RGB, with only the fonts of
// fontsDir: the renderer's fontconfig sees no installed font at all.
std::string burnedFrame(const std::string& root, const std::string& ass, const std::string& fontsDir) {
  // env replaces the FONTCONFIG_FILE set by the fixture for this one process. The raw frame is
  // written to standard output, so that alone is captured and messages cannot mix with the pixels.
  // A failed run gives an empty string.
  auto r = platform::run({"env",
                          {"FONTCONFIG_FILE=" + root + "/empty.conf", "ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                           "color=c=black:s=480x270:d=1", "-vf", subtitleFilter(ass, fontsDir), "-frames:v", "1",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                          dirName(ass)},
                         platform::Capture::Stdout);
  return r.succeeded() ? r.output : std::string();
}

// Looks at the first of the three bytes of each pixel, which is enough for white text on black.
// The cast matters where char is signed: a brightness of 200 would read as -56 and count as dark.
size_t litPixels(const std::string& frame) {
  size_t lit = 0;
  for (size_t i = 0; i + 2 < frame.size(); i += 3) {
    if (static_cast<unsigned char>(frame[i]) > 64) ++lit;
  }
  return lit;
}

TEST_F(FontsEnv, FrameBurnedWithTheSubsetsEqualsTheFrameWithTheWholeFonts) {
  testing::TempDir work;
  const std::string ass = work / "pic.ass";
  // PlayRes equals the size of the frame, so the positions are pixels and the four lines stay
  // apart. Each line draws with a different font: WenQuanYi, Noto Sans CJK, and the bold and
  // italic faces of DejaVu Serif.
  writeWholeFile(ass, script(style("Default", "WenQuanYi Micro Hei") + style("Cjk", "Noto Sans CJK SC", -1, 0),
                            dialogue("Default", "{\\an7\\pos(10,10)}字幕测试 Subtitles") +
                                dialogue("Cjk", "{\\an7\\pos(10,70)}粗体中文") +
                                dialogue("Default", "{\\an7\\pos(10,130)\\fnDejaVu Serif\\b1}Bold Ågé") +
                                dialogue("Default", "{\\an7\\pos(10,190)\\fnDejaVu Serif\\i1}Italic fj"),
                            "PlayResX: 480\nPlayResY: 270\n"));
  FontCache cache;
  FontRequest subsetReq;
  subsetReq.subtitles = {ass};
  // The script lies in the work folder, so the folder with the user's fonts has to be named. No
  // video is given, and no attachment takes part.
  subsetReq.inputDir = *root_ / "input";
  subsetReq.fontMode = "subset";
  fs::create_directories(work / "subset");
  subsetReq.workDir = work / "subset";
  PairFonts subsets = prepareFonts(subsetReq, cache);
  // Both requests must resolve all four fonts. Otherwise the frames could agree merely because the
  // same font is missing from both.
  ASSERT_EQ(subsets.mux.files.size(), 4u);
  ASSERT_TRUE(subsets.missing.empty());
  FontRequest fullReq = subsetReq;
  fullReq.fontMode = "full";
  fs::create_directories(work / "full");
  fullReq.workDir = work / "full";
  PairFonts full = prepareFonts(fullReq, cache);
  ASSERT_EQ(full.mux.files.size(), 4u);
  fs::create_directories(work / "wholeFonts");
  // Full mode may point at fonts in different places, while the filter takes one folder, so they
  // are gathered under their attached names. The subsets already lie together in their work
  // folder.
  for (const auto& f : full.mux.files) fs::copy_file(f.path, work / ("wholeFonts/" + f.name));
  fs::create_directories(work / "none");

  const std::string withSubsets = burnedFrame(root_->path(), ass, work / "subset");
  const std::string withWhole = burnedFrame(root_->path(), ass, work / "wholeFonts");
  const std::string withNone = burnedFrame(root_->path(), ass, work / "none");
  // Three bytes per pixel make 388800. The check also rules out two failed runs whose empty
  // results would compare equal.
  ASSERT_EQ(withSubsets.size(), 480u * 270u * 3u);
  ASSERT_EQ(withWhole.size(), withSubsets.size());
  // The final comparison means something only after this check and the next: text was drawn, and
  // the given fonts decided how it looks.
  EXPECT_GT(litPixels(withWhole), 2000u);  // the text is there
  EXPECT_NE(withNone, withWhole);          // and it is drawn with these fonts
  EXPECT_TRUE(withSubsets == withWhole) << "pixels differ";
}

TEST_F(FontsEnv, HardsubBurnsWithTheFolderFontsAndTheFolderGoesWithTheWork) {
  // Kept outside the block so that the path can still be tested after the work folder is gone.
  std::string fontsDir;
  {
    testing::TempDir work;
    FontCache cache;
    FontRequest r = request("subset", work.path());
    r.hardsub = true;
    PairFonts pf = prepareFonts(r, cache);
    ASSERT_FALSE(pf.fontsDir.empty());
    fontsDir = pf.fontsDir;
    // The same script gave 7 faces for soft-muxing. The installed fonts are not counted here.
    EXPECT_EQ(pf.faces, 2);
    ProcessOptions o;
    // Quick, coarse encoding is enough, as the test looks at whether ffmpeg succeeds and not at
    // the picture.
    o.Encoder = "cpu";
    o.Preset = "ultrafast";
    o.CRF = 30;
    o.AudioTrackIndex = -1;
    auto cmd = buildHardsubCmd(r.video, r.subtitles[0], work / "out.mp4", o, pf.fontsDir);
    auto run = platform::run(cmd, platform::Capture::Combined);
    ASSERT_TRUE(run.succeeded()) << run.output;
    // The sources the filter read through links are untouched.
    EXPECT_TRUE(fileText(*root_ / "input/fonts/f1.ttc") == fileText(kWqy));
  }
  // The work folder was removed at the end of the block, and the burn folder inside it has to be
  // gone too.
  EXPECT_FALSE(fs::exists(fontsDir));
}

}  // namespace
}  // namespace corvane
