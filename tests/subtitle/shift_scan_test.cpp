/*
 * Checks the file shift against a plain model on random texts. referenceShift finds the stamps
 * with regular expressions and copies the text between them; ShiftSubtitleFile must write the same
 * bytes. Both take the arithmetic from the format's stamp.shift, so a difference points to which
 * stamps were found, not to how they were moved.
 */
#include <re2/re2.h>

#include <random>

#include "subtitle/subtitle.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// The stamps a shift rewrites, found by the patterns that define them; the file
// rewrite must find exactly these.
std::string referenceShift(const std::string& content, bool ass, double offset) {
  // SRT stamps with "." before the milliseconds keep it; SSA writes "Marked=" first.
  static const RE2 srt("\\d{2}:\\d{2}:\\d{2}[,.]\\d{3}");
  // Four groups plus the whole match fill the five slots of m; SRT asks for the whole match alone.
  // \s also takes a line feed, so an event may begin on one line and go on in the next.
  static const RE2 event(
      "(Dialogue:\\s*(?:Marked=)?\\d+,)(\\d:\\d{2}:\\d{2}\\.\\d{2})(,)(\\d:\\d{2}:\\d{2}\\.\\d{2})");
  std::string out;
  re2::StringPiece text(content);
  re2::StringPiece m[5];
  size_t pos = 0;
  while (pos < content.size() && (ass ? event : srt).Match(text, pos, text.size(), RE2::UNANCHORED, m, ass ? 5 : 1)) {
    size_t at = static_cast<size_t>(m[0].data() - text.data());
    out.append(content, pos, at - pos);
    if (ass) {
      out.append(m[1].data(), m[1].size());
      out += subtitleFormat(SubtitleKind::ASS).stamp.shift(std::string_view(m[2].data(), m[2].size()), offset);
      out += ',';
      out += subtitleFormat(SubtitleKind::ASS).stamp.shift(std::string_view(m[4].data(), m[4].size()), offset);
    } else {
      std::string shifted = subtitleFormat(SubtitleKind::SRT).stamp.shift(std::string_view(m[0].data(), m[0].size()), offset);
      // The SRT shift writes a comma, so the source's own mark is put back four characters from
      // the end: "00:00:03.250" moved by 1.5 gives "00:00:04,750" and then "00:00:04.750".
      shifted[shifted.size() - 4] = m[0][m[0].size() - 4];
      out += shifted;
    }
    // Going on behind the whole match keeps a stamp from being shifted twice.
    pos = at + m[0].size();
  }
  out.append(content, pos, std::string::npos);
  return out;
}

class ShiftScanTest : public SubtitleTest {};

TEST_F(ShiftScanTest, RandomTextsAgreeWithPatterns) {
  // Loose digits and marks build near misses, and whole stamps build hits and overlaps. Both \f
  // and \v are listed because RE2's \s takes the first but not the second.
  const char* pieces[] = {"0",
                          "1",
                          "9",
                          "12",
                          ":",
                          ",",
                          ".",
                          " ",
                          "\n",
                          "\t",
                          "\f",
                          "\v",
                          "\r",
                          "x",
                          "Dialogue:",
                          "Dialogue: 0,",
                          "Dialogue: Marked=",
                          "00:00:01,500",
                          "0:00:01.50",
                          "1:02:03.45,0:00:09.99",
                          "99:59:59,999",
                          "00:00:03.250",
                          "\xe4\xb8\xad"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::string content;
    // Between 0 and 39 pieces, so an empty file can come up too.
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) content += pieces[rng() % std::size(pieces)];
    for (bool ass : {false, true}) {
      // The backward offset pushes small stamps such as 00:00:01,500 below zero, where they stop
      // at 0.
      const double offset = round % 2 == 0 ? 1.5 : -3.25;
      const std::string name = ass ? "in.ass" : "in.srt";
      std::string path = write(name, content);
      // The tool never replaces its last output: that is taken away first.
      std::remove((dir / ("out/" + shiftedFileName(path, offset))).c_str());
      ASSERT_TRUE(ShiftSubtitleFile(app, path, dir / "out", offset));
      EXPECT_EQ(read(dir / ("out/" + shiftedFileName(path, offset))), referenceShift(content, ass, offset))
          << ::testing::PrintToString(content);
    }
  }
}

}  // namespace
}  // namespace corvane::subtest
