// Saving edited cues over their file changes only what was edited: the encoding, the
// BOM, the line ends and every cue left alone stay byte for byte.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

namespace fs = std::filesystem;

// Joined to the macro as adjacent literals, so the build must define it as a quoted string. The
// corpus lies beside the source folder and may be absent; the tests that need it then skip.
const std::string kCorpus = CORVANE_SOURCE_DIR "/../shared/corpus";

class SaveKeepsTest : public SubtitleTest {
 protected:
  // A copy of a corpus file in the scratch folder.
  std::string copyOf(const std::string& corpusPath) {
    // Keeps the file name, because the extension picks the reader and the name appears in the log
    // line after a save.
    const std::string path = dir / fs::path(corpusPath).filename().string();
    fs::copy_file(corpusPath, path, fs::copy_options::overwrite_existing);
    return path;
  }
};

// Converted by GLib, not by the code under test.
std::string convert(const std::string& text, const char* to, const char* from) {
  // The length has to come from here: UTF-16 text contains zero bytes, which would cut the string
  // short if it were read up to the first one.
  gsize written = 0;
  GError* error = nullptr;
  gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr, &written, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  // GLib hands over both the error and the converted buffer, so each must be freed here; g_free
  // accepts null.
  if (error != nullptr) g_error_free(error);
  std::string result(out != nullptr ? out : "", written);
  g_free(out);
  return result;
}

// Expects text with bare LF line ends; a CR LF already present would come out as CR CR LF.
std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(SaveKeepsTest, ACrLfFileSavedWithOneEditChangesOnlyThatCue) {
  // The mark is kept apart from the encoding because the expected bytes are made by converting
  // only what follows it and putting the mark back in front.
  struct Case {
    std::string file;
    const char* encoding;  // for GLib
    std::string bom;
  };
  const Case cases[] = {
      {kCorpus + "/subtitles/srt__zh_en_bilingual_crlf.srt", "UTF-8", ""},
      {kCorpus + "/subtitles/pysrt__capability_tester_crlf_bom_tags.srt", "UTF-8", "\xEF\xBB\xBF"},
      {kCorpus + "/encodings/ums__chinese_gb18030_crlf.srt", "GB18030", ""},
      {kCorpus + "/encodings/ums__russian_cp1251_crlf.srt", "CP1251", ""},
      {kCorpus + "/encodings/ums__russian_utf16le_bom_crlf.srt", "UTF-16LE", std::string("\xFF\xFE", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Skipping returns from the whole test, so one absent file also ends the cases after it.
    if (!fs::exists(c.file)) GTEST_SKIP() << "no corpus at " << kCorpus;
    const std::string path = copyOf(c.file);
    const std::string original = read(path);
    ASSERT_EQ(original.substr(0, c.bom.size()), c.bom);
    auto cues = LoadSubtitle(app, path);
    // With at least three cues the middle one has a neighbour on both sides: for 3 cues the index
    // is 1. A change spilling over in either direction would then show.
    ASSERT_GE(cues.size(), 3u);
    const size_t k = cues.size() / 2;
    const std::string before = cues[k].Text;
    // Cyrillic and Chinese each fit their own file's encoding.
    const std::string edited = std::string(c.encoding) == "CP1251" ? "Исправлено\nвторая строка" : "改过了\n第二行";
    cues[k].Text = edited;
    // Source and target are the same file, so the save has to take the old bytes into account
    // before it replaces them.
    ASSERT_TRUE(SaveSubtitle(app, path, path, cues));
    EXPECT_EQ(logs().back(), "ok: 字幕已保存 → " + fs::path(path).filename().string());

    // The expected bytes, made without the code under test: the original text with the
    // cue's text (in CR LF) replaced once, encoded back.
    std::string text = convert(original.substr(c.bom.size()), "UTF-8", c.encoding);
    // Loaded texts have LF between their lines while the file has CR LF, so the text must be
    // converted before it can be found in the original.
    const std::string old = crlf(before);
    const size_t at = text.find(old);
    ASSERT_NE(at, std::string::npos);
    // The replacement below changes the first match. If the text occurred twice, that might be
    // another cue, and the expected bytes would be wrong.
    ASSERT_EQ(text.find(old, at + 1), std::string::npos) << "the text is not unique: pick another cue";
    text.replace(at, old.size(), crlf(edited));
    const std::string expected = c.bom + convert(text, c.encoding, "UTF-8");
    const std::string saved = read(path);
    // Compared first because a failure prints both sizes; the check of the bytes is a plain true
    // or false, which keeps two whole files out of the output.
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
    // Saved again unchanged: not a byte moves.
    ASSERT_TRUE(SaveSubtitle(app, path, path, LoadSubtitle(app, path)));
    EXPECT_TRUE(read(path) == expected);
  }
}

// Every corpus file saved without an edit comes back byte for byte.
TEST_F(SaveKeepsTest, EveryCorpusFileSavedUnchangedIsTheSameBytes) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  // Counts the files that were really saved, since the loop passes over some and could otherwise
  // succeed without comparing anything.
  int saved = 0;
  for (const char* folder : {"/subtitles", "/encodings"}) {
    for (const auto& entry : fs::directory_iterator(kCorpus + folder)) {
      const std::string name = entry.path().filename().string();
      // A table lying among the samples, not a subtitle.
      if (name == "MANIFEST.tsv") continue;
      SCOPED_TRACE(name);
      const std::string path = copyOf(entry.path().string());
      const std::string original = read(path);
      // The search for warnings below reads the whole log, so lines from the previous file must be
      // gone before this one is loaded.
      host.clear();
      const auto cues = LoadSubtitle(app, path);
      // Without cues there is nothing to give to the save.
      if (cues.empty()) continue;
      // A UTF-8 file with stray bytes shows them as U+FFFD, which a save writes.
      bool stray = false;
      for (const auto& line : logs()) stray = stray || line.starts_with("warn:");
      // Such a file cannot come back unchanged, because its stray bytes were already replaced when
      // it was loaded.
      if (stray) continue;
      ASSERT_TRUE(SaveSubtitle(app, path, path, cues));
      EXPECT_TRUE(read(path) == original);
      ++saved;
    }
  }
  // Fails if nearly all files were skipped, for instance because loading began to return no cues.
  EXPECT_GT(saved, 20);
}

// Deleting, adding and editing around cues that stay: those stay as they were.
TEST_F(SaveKeepsTest, DeletesAndAddsTouchOnlyTheirCues) {
  // The second time line has two blanks before its position hints, so rebuilding it from trimmed
  // parts would show.
  const std::string srt =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:04,000  X1:10 X2:20\r\nB\r\n\r\n"
      "3\r\n00:00:05,000 --> 00:00:06,000\r\nC line\r\nC2\r\n\r\n"
      "4\r\n00:00:07,000 --> 00:00:08,000\r\nD\r\n";
  // The Comment stands between Dialogue lines, where a save that wrote out only the cues would
  // lose it. Sign and Bob differ from the other lines, so mixed-up fields would be noticed.
  const std::string ass =
      "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, "
      "MarginR, MarginV, Effect, Text\r\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A\r\n"
      "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n"
      "Dialogue: 0,0:00:03.00,0:00:04.00,Sign,Bob,0,0,0,,{\\an8}B\r\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,C\r\n";
  // The source refers to one of the two strings above. Each edit works on the loaded cues, just
  // before they are saved.
  struct Case {
    const char* what;
    const char* name;
    const std::string& source;
    std::function<void(std::vector<SubtitleEntry>&)> edit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"SRT: the second cue deleted; the numbers after it follow", "a.srt", srt,
       [](auto& cues) { cues.erase(cues.begin() + 1); },
       "\xEF\xBB\xBF"
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n"
       "2\r\n00:00:05,000 --> 00:00:06,000\r\nC line\r\nC2\r\n\r\n"
       "3\r\n00:00:07,000 --> 00:00:08,000\r\nD\r\n"},
      {"SRT: the first and last deleted", "b.srt", srt,
       [](auto& cues) {
         // The two cues left are renumbered 1 and 2, and the blank line that stood after the third
         // one goes, because it is now the last.
         cues.pop_back();
         cues.erase(cues.begin());
       },
       "\xEF\xBB\xBF"
       "1\r\n00:00:03,000 --> 00:00:04,000  X1:10 X2:20\r\nB\r\n\r\n"
       "2\r\n00:00:05,000 --> 00:00:06,000\r\nC line\r\nC2\r\n"},
      {"SRT: a cue added at the end, one time edited, a line break added", "c.srt", srt,
       [](auto& cues) {
         // The end holds everything after the arrow, so the hints are part of the value and have
         // to be given again with the new time.
         cues[1].End = "00:00:04,500  X1:10 X2:20";
         // The line break at the end of the text adds no line of its own: D2 is followed by one
         // blank line, the one that separates it from the added cue.
         cues[3].Text = "D\nD2\n";
         cues.push_back(srtCue(5, "00:00:09,000", "00:00:10,000", "E"));
       },
       "\xEF\xBB\xBF"
       "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n"
       "2\r\n00:00:03,000 --> 00:00:04,500  X1:10 X2:20\r\nB\r\n\r\n"
       "3\r\n00:00:05,000 --> 00:00:06,000\r\nC line\r\nC2\r\n\r\n"
       "4\r\n00:00:07,000 --> 00:00:08,000\r\nD\r\nD2\r\n\r\n"
       "5\r\n00:00:09,000 --> 00:00:10,000\r\nE\r\n"},
      {"ASS: a Dialogue deleted, the comment stays", "d.ass", ass, [](auto& cues) { cues.erase(cues.begin()); },
       "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, "
       "MarginR, MarginV, Effect, Text\r\n"
       "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,Sign,Bob,0,0,0,,{\\an8}B\r\n"
       "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,C\r\n"},
      {"ASS: a line break is \\N, never a trailing one; an added cue takes the last fields", "e.ass", ass,
       [](auto& cues) {
         // Index 1 is the Sign line, because the Comment before it is not a cue and is not
         // counted.
         cues[1].Text = "{\\an8}B\nB2\n";
         // With no fields of its own, the new cue takes those of the last Dialogue, so it gets
         // Default and not Sign.
         cues.push_back(assCue(4, "0:00:07.00", "0:00:08.00", "D", {}));
       },
       "[Script Info]\r\nScriptType: v4.00+\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, "
       "MarginR, MarginV, Effect, Text\r\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A\r\n"
       "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,note\r\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,Sign,Bob,0,0,0,,{\\an8}B\\NB2\r\n"
       "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,C\r\n"
       "Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0,,D\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write(c.name, c.source);
    auto cues = LoadSubtitle(app, path);
    // Edits what was loaded rather than building a list afresh, so untouched cues go back exactly
    // as the reader gave them.
    c.edit(cues);
    ASSERT_TRUE(SaveSubtitle(app, path, path, cues));
    EXPECT_EQ(read(path), c.expected);
  }
}

// A character the file's encoding cannot hold: the file becomes UTF-8 (with a BOM) and
// the user is told so.
TEST_F(SaveKeepsTest, ACharacterTheEncodingLacksMakesTheFileUtf8) {
  const std::string path = write("ru.srt", convert("1\r\n00:00:01,000 --> 00:00:02,000\r\nПривет\r\n", "CP1251", "UTF-8"));
  // The encoding is named for both the load and the save, so the result does not hang on detecting
  // it from so short a text.
  auto cues = LoadSubtitle(app, path, "CP1251");
  ASSERT_EQ(cues.size(), 1u);
  // The Cyrillic word fits the old encoding and the Chinese one does not; a single such character
  // is enough to convert the whole file.
  cues[0].Text = "Привет 你好";
  ASSERT_TRUE(SaveSubtitle(app, path, path, cues, "CP1251"));
  // The literal is split after the mark, as the digit 1 would otherwise be read into the last hex
  // escape. The line ends stay CR LF although the encoding changes.
  EXPECT_EQ(read(path), "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,000\r\nПривет 你好\r\n");
  const auto lines = logs();
  // The next check counts back from the end, which needs at least two lines.
  ASSERT_GE(lines.size(), 2u);
  // The warning comes just before the last log line of the save, and it names the encoding as
  // Windows-1251 although the caller passed CP1251.
  EXPECT_EQ(lines[lines.size() - 2], "warn: 新文本含有 Windows-1251 编码无法表示的字符，已改存为 UTF-8");
}

}  // namespace
}  // namespace corvane::subtest
