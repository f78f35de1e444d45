// Real subtitle files from other projects' test suites, with ffmpeg's own cue count
// for each in MANIFEST.tsv.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "hosts/bridge.h"
#include "app/operations.h"
#include "base/charset.h"
#include "platform/process.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// The folder lies next to the source tree, not inside it, so a checkout may well lack it;
// CorpusTest::SetUp skips the tests in that case.
const std::string kCorpus = CORVANE_SOURCE_DIR "/../shared/corpus/subtitles";

struct ManifestRow {
  std::string file;
  std::string ffmpegEvents;  // a count, "error" or "N/A"
};

// Reads tab-separated rows and keeps the first and the ninth column. A row with fewer than nine
// columns is dropped without a word, and a manifest that can't be opened gives an empty list,
// which SetUp turns into a failure.
std::vector<ManifestRow> readManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(kCorpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    // getline gives no last empty field: "a\tb\t" yields two columns, not three. A row whose ninth
    // column is empty and last therefore counts eight columns and is dropped below.
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() >= 9) rows.push_back({cols[0], cols[8]});
  }
  return rows;
}

// Where the reader's count differs from ffmpeg's, or ffmpeg gives none, and why.
struct Expected {
  size_t cues;
  const char* why;
};
// Keyed by the file name exactly as the manifest spells it. An entry here wins over the manifest's
// count, so a file listed here is never compared with ffmpeg.
const std::map<std::string, Expected> kDiffers = {
    {"astisub__bom_lone_cr.srt", {1, "lone CR line ends: the whole file is one block"}},
    {"astisub__missing_cue_numbers.srt",
     {6, "every block with a time line is a cue; ffmpeg drops the cues with short or dotted time fields"}},
    {"pysrt__empty_text_cues.srt", {7, "cues with an empty text are cues; ffmpeg drops them"}},
    {"pysrt__utf32le_bom.srt", {7, "ffmpeg fails on UTF-32; decoded it has the cues of its UTF-16 siblings"}},
    {"astisub__utf16le_bom_position_hints.srt", 
     {6, "ffmpeg fails; decoded, every block with a time line is a cue"}},
    {"subsrt__microdvd_pipe_linebreaks.sub", {0, "MicroDVD, not SRT: no time line"}},
    {"aegisub__bom_plus_invisible_chars_before_index.srt",
     {1, "ffmpeg fails; the invisible characters only hide the cue number"}},
    {"aegisub__rlm_before_index.srt", {1, "ffmpeg fails; the mark only hides the cue number"}},
    {"astisub__bom_mixed_time_formats.srt", {6, "ffmpeg fails; every block with a time line is a cue"}},
    {"pysrt__invalid_time_no_ms.srt", {1, "ffmpeg fails; the block has a time line, times are not checked"}},
    {"pysrt__no_indexes_bom.srt", {7, "ffmpeg fails; cues without numbers get their positions"}},
    {"subsrt__ass_indented_lines_no_final_eol.ass", {0, "Dialogue is indented, not in the first column"}},
    {"subsrt__ssa_v4_wrapped_format_line.ssa", {0, "Dialogue is indented, not in the first column"}},
    {"astisub__ssa_v4_lone_cr_marked.ssa", {0, "lone CR line ends: no line begins with Dialogue:"}},
};

class CorpusTest : public SubtitleTest {
 protected:
  // The base SetUp goes first because it starts the app. Both the skip and the failed assertion
  // return from here, and gtest then doesn't run the test body, so the tests can rely on rows
  // being filled.
  void SetUp() override {
    SubtitleTest::SetUp();
    struct stat st {};
    if (stat(kCorpus.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << kCorpus;
    rows = readManifest();
    ASSERT_FALSE(rows.empty());
  }
  std::string path(const ManifestRow& row) const { return kCorpus + "/" + row.file; }
  std::vector<ManifestRow> rows;
};

// Each file must give either ffmpeg's count or the one in kDiffers. A new corpus file that ffmpeg
// can't count fails here until it gets an entry with a reason.
TEST_F(CorpusTest, CueCountsMatchFFmpegOrTheReasonIsKnown) {
  for (const auto& row : rows) {
    auto entries = LoadSubtitle(app, path(row));
    auto it = kDiffers.find(row.file);
    if (it != kDiffers.end()) {
      EXPECT_EQ(entries.size(), it->second.cues) << row.file << ": " << it->second.why;
    } else {
      // This has to stop the test: std::stoul below throws on "error" or "N/A". The cast is needed
      // because isdigit is undefined for negative char values.
      ASSERT_TRUE(!row.ffmpegEvents.empty() && std::isdigit(static_cast<unsigned char>(row.ffmpegEvents[0])))
          << row.file << " has no ffmpeg count and no known reason";
      EXPECT_EQ(entries.size(), std::stoul(row.ffmpegEvents)) << row.file;
    }
    // Nothing else may go wrong on any of them.
    ReadSubtitlePreview(path(row));
    // The results of the preview and the check are dropped; what counts is that neither adds a log
    // line, which is tested once after the loop.
    CheckSubtitleQuality(app, path(row));
  }
  // Log lines pile up over all rows, so this one check covers every load and quality check above.
  EXPECT_TRUE(logs().empty());
}

// The text decoded, so that stamps in UTF-16 and UTF-32 files are found too.
std::string maskStamps(const std::string& bytes, bool ass) {
  charset::Decoded decoded;
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_TRUE(charset::decode(bytes, "", decoded, nullptr));
  std::string text(decoded.text);
  static const RE2 srt("\\d{2}:\\d{2}:\\d{2}[,.]\\d{3}");
  static const RE2 event(
      "(Dialogue:\\s*(?:Marked=)?\\d+,)(\\d:\\d{2}:\\d{2}\\.\\d{2})(,)(\\d:\\d{2}:\\d{2}\\.\\d{2})");
  // For ASS only the two time fields of an event are masked, and groups 1 and 3 put the rest back:
  // "Dialogue: 0,0:00:01.00,0:00:02.00,Default" becomes "Dialogue: 0,#,#,Default". A stamp written
  // in the spoken text stays and is compared. For SRT each stamp in the file is masked, wherever
  // it stands.
  if (ass) {
    RE2::GlobalReplace(&text, event, "\\1#\\3#");
  } else {
    RE2::GlobalReplace(&text, srt, "#");
  }
  return text;
}

// Input and output must be equal once their stamps are masked, so numbering, text, line ends and
// blank lines may not change. The BOM is compared apart, since maskStamps works on decoded text.
TEST_F(CorpusTest, ShiftChangesOnlyTimeStamps) {
  int shifted = 0;
  for (const auto& row : rows) {
    const std::string ext = toLowerAscii(extensionOf(row.file));
    // No format belongs to the .sub extension, so there is no stamp syntax to mask by.
    if (ext == ".sub") continue;
    ASSERT_TRUE(ShiftSubtitleFile(app, path(row), dir / "out", 1)) << row.file;
    std::string in = read(path(row));
    // The output name depends on the offset too, so this must be the same 1 that was passed to the
    // shift.
    std::string out = read(dir / ("out/" + shiftedFileName(row.file, 1)));
    EXPECT_EQ(maskStamps(out, ext != ".srt"), maskStamps(in, ext != ".srt")) << row.file;
    EXPECT_EQ(charset::bomOf(out).encoding, charset::bomOf(in).encoding) << row.file;
    if (out != in) ++shifted;
  }
  // A shifter that copied its input unchanged would pass each comparison above; this makes sure
  // that stamps really moved in a good part of the corpus.
  EXPECT_GT(shifted, 20);
}

// Splits at LF after turning CR LF into LF; a lone CR stays inside its line. The search starts
// from the beginning each time, so "\r\r\n" first becomes "\r\n" and then "\n". A final line end
// adds no empty line.
std::vector<std::string> linesOf(std::string text) {
  std::vector<std::string> lines;
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line, '\n');) lines.push_back(line);
  return lines;
}

TEST_F(CorpusTest, SaveKeepsEverythingButDialogueLinesAndCues) {
  for (const auto& row : rows) {
    auto entries = LoadSubtitle(app, path(row));
    if (entries.empty()) continue;
    // The row's name comes last so that the saved file keeps its extension.
    const std::string target = dir / ("saved-" + row.file);
    ASSERT_TRUE(SaveSubtitle(app, path(row), target, entries)) << row.file;
    auto again = LoadSubtitle(app, target);
    ASSERT_EQ(again.size(), entries.size()) << row.file;
    for (size_t i = 0; i < entries.size(); ++i) {
      // Comparing the JSON form covers each field that a record carries over the bridge, not only
      // times and text.
      EXPECT_EQ(json(again[i]), json(entries[i])) << row.file;
    }
    // The line by line comparison is for ASS only. entries[0] exists because files without cues
    // were passed over above.
    if (entries[0].Format != "ass") continue;
    auto before = linesOf(read(path(row)));
    auto after = linesOf(read(target));
    ASSERT_EQ(before.size(), after.size()) << row.file;
    for (size_t i = 0; i < before.size(); ++i) {
      // A line may differ only if it starts with "Dialogue:" and reads as a cue on its own. A
      // Dialogue line that the reader turns down is no cue, so saving must give it back as it was.
      if (before[i].rfind("Dialogue:", 0) == 0 && !readEntries(SubtitleKind::ASS, before[i]).empty()) continue;
      EXPECT_EQ(after[i], before[i]) << row.file << " line " << i + 1;
    }
  }
}

TEST_F(CorpusTest, CommandLineGivesWhatTheTableGives) {
  for (const auto& row : rows) {
    // The argument is passed as JSON text, so dump() puts the path in quotes and escapes it.
    auto r = platform::run({CORVANE_CLI_PATH, {"call", "LoadSubtitle", json(path(row)).dump()}, {}},
                           platform::Capture::Stdout);
    ASSERT_TRUE(r.succeeded()) << row.file;
    auto direct = bridgeOperations().call(app, "LoadSubtitle", json::array({path(row)}));
    // The command line ends its output with one line feed, which the in-process result doesn't
    // have.
    EXPECT_EQ(r.output, toJsonText(direct.result) + "\n") << row.file;
  }
}

}  // namespace
}  // namespace corvane::subtest
