// Random bytes built from the pieces that matter to the readers: nothing may crash
// (the sanitizers watch), and what is saved must read back as the same cues.
#include <gtest/gtest.h>

#include <random>

#include "base/charset.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"
#include "subtitle/scan.h"
#include "tests/subtitle/fixture.h"

namespace corvane::subtest {
namespace {

// Strings together up to 120 pieces, possibly none. Whole stamps, arrows and "Dialogue:" are among
// them because single random bytes would hardly ever form a cue. The line feed and the comma are
// listed twice and so come up twice as often. Some pieces aren't valid UTF-8, so callers can't
// count on valid text.
std::string randomSubtitle(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"\n",
                                                  "\n",
                                                  "\n\n",
                                                  "\r\n",
                                                  "\r",
                                                  " ",
                                                  "\t",
                                                  " --> ",
                                                  "-->",
                                                  "Dialogue:",
                                                  "Dialogue: 0,",
                                                  ",",
                                                  ",",
                                                  ":",
                                                  ".",
                                                  "00:00:01,000",
                                                  "0:00:01.00",
                                                  "12",
                                                  "-7",
                                                  "a",
                                                  "中文",
                                                  "\\N",
                                                  "{\\b1}",
                                                  "}",
                                                  "{",
                                                  "\xEF\xBB\xBF",
                                                  "\xE2\x80",
                                                  "\xFF",
                                                  "\xC0\xAF",
                                                  "\xED\xA0\x80",
                                                  "\xF4\x90\x80\x80",
                                                  "\xE3\x80\x80",
                                                  "\xC2\xA0",
                                                  "\xC2\x85",
                                                  std::string(1, '\0'),
                                                  "\"",
                                                  "\\",
                                                  "\x01"};
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 120);
  std::string out;
  for (int i = length(rng); i > 0; --i) out += pieces[pick(rng)];
  return out;
}

TEST(Fuzz, ReadersAndWritersHoldUp) {
  // The seed is fixed, so a failing round comes up again on the next run with the same standard
  // library.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    // As the loader gives it: CR LF already made LF.
    const std::string input = text::crlfToLf(randomSubtitle(rng));
    // A CR left before an LF (from CR CR LF) cannot survive a save and load in SRT,
    // whatever the writer does; lone CRs are covered by the ASS part and the files test.
    std::string noCR = input;
    std::erase(noCR, '\r');
    // SRT is checked by reading, writing and reading again. The first reading may drop whatever is
    // no cue; from then on nothing may be lost.
    auto srt = readEntries(SubtitleKind::SRT, noCR);
    // A start that ends in " -->" (the blanks before the arrow were tabs, then trimmed)
    // reads differently once written with a plain " --> ": the one text that cannot come back.
    std::erase_if(srt, [](const SubtitleEntry& e) { return e.Start.find("-->") != std::string::npos; });
    auto again = readEntries(SubtitleKind::SRT, writeEntries(SubtitleKind::SRT, srt));
    // The input is printed with a replacing error handler because it may hold invalid UTF-8, on
    // which dump() would otherwise throw. Being fatal, the check also protects the indexing below.
    ASSERT_EQ(again.size(), srt.size()) << json(input).dump(-1, ' ', true, json::error_handler_t::replace);
    for (size_t i = 0; i < srt.size(); ++i) {
      EXPECT_EQ(again[i].Start, srt[i].Start);
      EXPECT_EQ(again[i].End, srt[i].End);
      EXPECT_EQ(again[i].Text, srt[i].Text);
    }

    auto ass = readEntries(SubtitleKind::ASS, input);
    // The ASS writer writes over the text the cues came from, so it gets the input as its source.
    // Its output is put through crlfToLf before it is read, just as the input was.
    auto assAgain = readEntries(SubtitleKind::ASS, text::crlfToLf(writeEntries(SubtitleKind::ASS, ass, input)));
    // Whole records are compared here, where the SRT part looks at start, end and text only.
    ASSERT_EQ(json(assAgain).dump(-1, ' ', false, json::error_handler_t::replace),
              json(ass).dump(-1, ' ', false, json::error_handler_t::replace));

    // The results are dropped: any text that the readers let through as a time must be taken
    // without a crash, and shifting an early stamp back by 1.5 seconds would pass below zero.
    for (const auto& e : srt) {
      cueMs(e.Start, "srt");
      subtitleFormat(SubtitleKind::SRT).stamp.shift(e.End, -1.5);
    }
    for (const auto& e : ass) {
      cueMs(e.Start, "ass");
      subtitleFormat(SubtitleKind::ASS).stamp.shift(e.End, 2.25);
    }
    auto trimmed = text::trimSpace(input);
    // A code point takes at least one byte, so there can't be more of them than bytes in the
    // input.
    EXPECT_LE(text::countCodePoints(trimmed), input.size());
  }
}

// A suite of its own, because gtest doesn't allow TEST and TEST_F under one suite name and Fuzz is
// used with TEST.
class FuzzFiles : public SubtitleTest {};

TEST_F(FuzzFiles, OperationsOnRandomFiles) {
  std::mt19937 rng(7);
  for (int round = 0; round < 150; ++round) {
    // The raw bytes go to disk, CR LF included, since turning them into LF is the loader's work
    // here.
    const std::string input = randomSubtitle(rng);
    for (const char* name : {"f.srt", "f.ass"}) {
      std::string path = write(name, input);
      LoadSubtitle(app, path);
      ReadSubtitlePreview(path);
      CheckSubtitleQuality(app, path);
      // Shifting must succeed even if the file has no cue at all. Both names are used again in
      // every round, so from the second round on the output of the last one may already be there
      // and must not get in the way.
      ASSERT_TRUE(ShiftSubtitleFile(app, path, dir / "out", -0.5));
    }
  }
}

TEST(Fuzz, TrimMatchesADecodeLoop) {
  // Trimming from the right must agree with decoding from the left.
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    const std::string input = randomSubtitle(rng);
    std::string_view right = text::trimSpaceRight(input);
    size_t pos = 0, lastNonSpace = 0;
    while (pos < input.size()) {
      // Set anew for each step, so that the loop moves on by at least a byte even if decodeAt were
      // to leave it alone.
      size_t len = 1;
      int32_t cp = text::decodeAt(input, pos, &len);
      pos += len;
      // Holds the offset just after the last character that isn't a space. For input of blanks
      // only it stays 0, and the trimmed text has to be empty.
      if (!text::isSpaceCodePoint(cp)) lastNonSpace = pos;
    }
    // Comparing lengths is enough, as trimming on the right moves only the end.
    ASSERT_EQ(right.size(), lastNonSpace) << json(input).dump(-1, ' ', true, json::error_handler_t::replace);
  }
}

}  // namespace
}  // namespace corvane::subtest

namespace corvane::subtest {
namespace {

// appendJsonString and cuesToJsonText write JSON text without building json values first. Each
// must give the same bytes as the generic encoder, on invalid UTF-8 and control characters too.
TEST(Fuzz, DirectJsonTextEqualsTheGenericEncoder) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    std::string input = randomSubtitle(rng);
    // Adds 0 to 6 random bytes, depending on the round, to reach values that the pieces don't
    // contain.
    for (int i = round % 7; i > 0; --i) input += static_cast<char>(byte(rng));
    std::string direct;
    subcue::appendJsonString(direct, input);
    ASSERT_EQ(direct, toJsonText(json(input))) << json(input).dump(-1, ' ', true, json::error_handler_t::replace);
    for (bool ass : {false, true}) {
      subcue::LoadedCues loaded;
      loaded.file.text = input;
      loaded.format = &subtitleFormat(ass ? SubtitleKind::ASS : SubtitleKind::SRT);
      // The cues are read from the string stored beside them and not from input, as in a file that
      // was really loaded, so the text has to be in place before this call.
      loaded.format->readCues(loaded.file.text, loaded.cues);
      auto entries = ass ? readEntries(SubtitleKind::ASS, input) : readEntries(SubtitleKind::SRT, input);
      // The expected text takes the long way, through records and json values.
      ASSERT_EQ(subcue::cuesToJsonText(loaded), toJsonText(listToJson(entries)));
    }
  }
}

// Arbitrary bytes through detection, decoding and the WebVTT reader and shifter.
TEST(Fuzz, DecodingAndWebVTTOnRandomBytes) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string input = randomSubtitle(rng);
    for (int i = round % 13; i > 0; --i) input += static_cast<char>(byte(rng));
    charset::Decoded decoded;
    // Decoding may refuse the bytes, which is fine. The promise checked here is that text it does
    // give is valid throughout.
    if (charset::decode(input, "", decoded, nullptr)) {
      // Valid UTF-8 (NUL characters of a UTF-16 text included).
      for (size_t pos = 0, len = 1; pos < decoded.text.size(); pos += len) {
        // decodeAt gives a negative value for a bad sequence. It also sets len, which the loop
        // then uses as its step.
        ASSERT_GE(text::decodeAt(decoded.text, pos, &len), 0) << decoded.encoding;
      }
    }
    std::vector<subcue::CueView> cues;
    // The parser gets the undecoded bytes, so it must cope with invalid UTF-8 as well.
    subcue::parseVTTViews(input, cues);
    // A cue without a start may not come out of the parser, whatever the input.
    for (const auto& cue : cues) ASSERT_FALSE(cue.start.empty());
    std::vector<std::string> preview;
    subcue::previewVTT(input, preview);
    ASSERT_LE(preview.size(), subcue::kPreviewLines);
    for (const auto& format : subtitleFormats()) {
      // Even rounds shift forward and odd rounds back, for each format in the table.
      subcue::shiftStampsText(format, input, round % 2 == 0 ? 1.5 : -3.25);
      // The same bytes are taken as UTF-16, with the flag on and off by turns. Their number is
      // random, so the last two-byte unit is often cut in half.
      subcue::shiftStampsUtf16(format, input, round % 2 == 0, -3.25);
    }
    // Runs on the whole input, not on one cue's text; the result is dropped, as only a crash would
    // matter.
    subcue::assVisibleText(input);
  }
}

}  // namespace
}  // namespace corvane::subtest
