// Moving every stamp of a subtitle by t × ratio + offset: in the copy ffmpeg reads and
// in the NAME.synced.EXT file, on real subtitle files, never touching the source.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "subtitle/utf8copy.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"
#include "sync/sync.h"

namespace corvane {
namespace {

using testing::TempDir;

const std::string kCorpus = CORVANE_SOURCE_DIR "/../shared/corpus";

std::string bytesOf(const std::string& path) {
  std::string content;
  readWholeFile(path, content);
  return content;
}

// The files of the corpus the tools read cues from, with the encoding each is in
// (empty: detected).
std::vector<std::string> corpusFiles() {
  // Files whose path maps to no subtitle format are skipped. Directory order is unspecified, so
  // the sort gives the same order of cases on each run.
  std::vector<std::string> out;
  for (const char* folder : {"subtitles", "encodings"}) {
    for (const auto& e : std::filesystem::directory_iterator(kCorpus + "/" + folder)) {
      if (subtitleFormatOfPath(e.path().string()) != nullptr) out.push_back(e.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a cue's stamp has the form the rewriter moves (a stamp of another form, such
// as "100:00:00.000" or "00:01:39", is read by the tools but left as it is).
bool canonical(std::string_view text, const SubtitleFormat& format) {
  // In a pattern, 'd' stands for one digit, ',' or '.' for the separator passed in, and anything
  // else for itself. The text may go on after the pattern, but not with a digit: "00:01.000" fits
  // "dd:dd.ddd", while "00:01.0000" does not.
  auto fits = [&](std::string_view pattern, char separator) {
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
      const char p = pattern[i] == ',' || pattern[i] == '.' ? separator : pattern[i];
      if (p == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != p) return false;
    }
    return text.size() == pattern.size() || !std::isdigit(static_cast<unsigned char>(text[pattern.size()]));
  };
  switch (format.kind) {
    // SRT stamps count with either separator, so a file that writes a dot instead of the comma is
    // still expected to move.
    case SubtitleKind::SRT: return fits(format.stamp.pattern, ',') || fits(format.stamp.pattern, '.');
    case SubtitleKind::ASS: return fits(format.stamp.pattern, '.');
    // A VTT stamp may leave out its hours, hence the second, shorter pattern.
    case SubtitleKind::VTT: return fits(format.stamp.pattern, '.') || fits("dd:dd.ddd", '.');
  }
  return false;
}

// Every cue of moved lies where the move puts the same cue of original, to the unit.
void expectMoved(const std::string& original, const std::string& moved, const StampMove& move,
                 const std::string& encoding = {}, const std::string& movedEncoding = {}) {
  // The ASSERT lines return from this helper alone, so the caller's test goes on after a fatal
  // failure here. The cue counts must match before the loop, which uses one index for both lists.
  subcue::LoadedCues before, after;
  std::string error;
  ASSERT_TRUE(subcue::loadCues(original, before, &error, encoding)) << error;
  // Without an encoding of its own, the moved file is read in that of the original; a copy
  // converted to UTF-8 has to name it.
  ASSERT_TRUE(subcue::loadCues(moved, after, &error, movedEncoding.empty() ? encoding : movedEncoding)) << error;
  ASSERT_EQ(before.cues.size(), after.cues.size());
  const StampSyntax& stamp = before.format->stamp;
  const double units = static_cast<double>(stamp.unitsPerSecond);
  auto expected = [&](std::string_view text) {
    // A stamp the rewriter does not recognise must come out with its old value, not a moved one.
    if (!canonical(text, *before.format)) return stamp.toUnits(text);
    // Computed in the format's own units, rounded to the nearest and held at zero. With 1000 units
    // a second, ratio 23.976/25 and offset -1.5, a stamp at 1.000 s gives 959.04 - 1500, below
    // zero, so 0 is expected.
    return std::max<int64_t>(0, std::llround(static_cast<double>(stamp.toUnits(text)) * move.ratio +
                                              move.offsetSeconds * units));
  };
  for (size_t i = 0; i < before.cues.size(); ++i) {
    const auto& b = before.cues[i];
    const auto& a = after.cues[i];
    EXPECT_EQ(stamp.toUnits(a.start), expected(b.start)) << original << " cue " << i << " " << b.start;
    EXPECT_EQ(stamp.toUnits(a.end), expected(b.end)) << original << " cue " << i << " " << b.end;
    EXPECT_EQ(a.text, b.text) << original << " cue " << i;
  }
}

TEST(Retime, EveryStampOfEveryCorpusFileMovesExactly) {
  TempDir dir;
  // The first move stretches and delays; the second shrinks and pulls forward, which can push
  // early stamps to the zero limit; the third only shifts, by more than a minute, so seconds carry
  // into minutes.
  const StampMove moves[] = {StampMove(25.0 / 23.976, 2.34, true), StampMove(23.976 / 25.0, -1.5, true),
                             StampMove(1.0, 61.25, true)};
  for (const auto& path : corpusFiles()) {
    for (const auto& move : moves) {
      SCOPED_TRACE(path);
      // The target keeps the source's extension, so it stays a file of the same format, and lies
      // in the scratch folder, away from the corpus.
      const std::string target = dir / ("moved" + extensionOf(path));
      const std::string before = bytesOf(path);
      std::string error;
      ASSERT_TRUE(writeMovedSubtitle(defaultFileWriter(), path, target, move, {}, &error)) << error;
      EXPECT_EQ(bytesOf(path), before);
      expectMoved(path, target, move);
    }
  }
}

TEST(Retime, SyncedFileKeepsEncodingBesideTheSource) {
  TempDir dir;
  const std::string source = dir / "Movie.srt";
  const std::string gbk = bytesOf(kCorpus + "/encodings/ums__chinese_gb18030_crlf.srt");
  ASSERT_TRUE(writeWholeFile(source, gbk));
  // Declared before app, so it is destroyed after the app that was given its address.
  testing::RecordingHost host;
  App app;
  app.startup(&host);
  // The offset comes before the ratio here, while StampMove takes the ratio first; the check below
  // has to swap them.
  ASSERT_TRUE(SaveSyncedSubtitle(app, source, -0.5, 25.0 / 24.0, "GB18030"));
  EXPECT_EQ(bytesOf(source), gbk);
  EXPECT_EQ(syncedFilePath(source), dir / "Movie.synced.srt");
  const std::string synced = bytesOf(dir / "Movie.synced.srt");
  // Still GB18030 with CR LF: only the digits of the stamps changed.
  EXPECT_EQ(synced.size(), gbk.size());
  // Equal size alone would also hold for a plain copy, so the bytes must differ too.
  EXPECT_NE(synced, gbk);
  expectMoved(source, dir / "Movie.synced.srt", StampMove(25.0 / 24.0, -0.5, true), "GB18030");
  EXPECT_EQ(host.logLines().back(), "ok: 已保存对齐后的字幕 → Movie.synced.srt");
}

TEST(Retime, CopyForFfmpegNeverWritesTheSource) {
  TempDir dir;
  const std::string utf8 = dir / "a.ass";
  const std::string gbk = dir / "b.srt";
  const std::string vtt = dir / "c.vtt";
  ASSERT_TRUE(writeWholeFile(utf8, "[Events]\nDialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hi\n"));
  ASSERT_TRUE(writeWholeFile(gbk, bytesOf(kCorpus + "/encodings/ums__chinese_gb18030_crlf.srt")));
  ASSERT_TRUE(writeWholeFile(vtt, "WEBVTT\n\n00:01.000 --> 00:02.500\nHi\n\n01:00:00.000 --> 01:00:01.000\nBye\n"));
  const std::vector<std::string> sources = {utf8, gbk, vtt};
  std::vector<std::string> before;
  // Taken before prepare() and compared at the very end, after clear(), so the whole life of the
  // copies is covered.
  for (const auto& s : sources) before.push_back(bytesOf(s));

  Utf8SubtitleCopies copies;
  std::string error;
  // prepare() comes first: applySync then moves one copy, picked by its index, which is the same
  // in sources and paths().
  ASSERT_TRUE(copies.prepare(sources, {}, &error)) << error;
  SyncResult result;
  result.Applied = true;
  result.Ratio = 25.0 / 23.976;
  result.Offset = 2.34;
  for (size_t i = 0; i < sources.size(); ++i) {
    ASSERT_TRUE(applySync(copies, i, result, &error)) << error;
    // The path must differ from the source's while the file name stays the same.
    EXPECT_NE(copies.paths()[i], sources[i]);
    EXPECT_EQ(baseName(copies.paths()[i]), baseName(sources[i]));
    // Only the second source is GB18030; each copy is read back as UTF-8 whatever its source was.
    expectMoved(sources[i], copies.paths()[i], syncMove(result), i == 1 ? "GB18030" : "", "UTF-8");
  }
  // In hundredths: 100 × 25/23.976 + 234 = 338.27, so 3.38 s; 350 gives 598.95, so 5.99 s.
  EXPECT_EQ(bytesOf(copies.paths()[0]),
            "[Events]\nDialogue: 0,0:00:03.38,0:00:05.99,Default,,0,0,0,,Hi\n");
  // The stamps without hours stay without them. 3600 s × 25/23.976 + 2.34 is 3756.094 s, which is
  // 01:02:36.094.
  EXPECT_EQ(bytesOf(copies.paths()[2]),
            "WEBVTT\n\n00:03.383 --> 00:04.947\nHi\n\n01:02:36.094 --> 01:02:37.136\nBye\n");
  // A refused result leaves the path ffmpeg reads alone.
  Utf8SubtitleCopies untouched;
  ASSERT_TRUE(untouched.prepare({utf8}, {}, &error));
  result.Applied = false;
  // A refused result is not an error: applySync still returns true.
  ASSERT_TRUE(applySync(untouched, 0, result, &error));
  EXPECT_EQ(untouched.paths()[0], utf8);
  copies.clear();
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(bytesOf(sources[i]), before[i]);
}

TEST(Retime, LogTexts) {
  SyncResult r;
  r.Applied = true;
  r.Offset = 2.34;
  r.Ratio = 25.0 / 23.976;
  r.Confidence = 0.92;
  r.Reference = "audio";
  EXPECT_EQ(syncLogText(r), "自动对齐: +2.340 秒，速度 25/23.976（置信度 0.92，参照: 音频）");
  // Only these fields change, so the next text shows what depends on them: the sign is written out
  // both ways, and the speed part disappears at ratio 1.
  r.Offset = -61.5;
  r.Ratio = 1;
  r.Reference = "track 2";
  EXPECT_EQ(syncLogText(r), "自动对齐: -61.500 秒（置信度 0.92，参照: 字幕轨 2）");
  // Offset and reference are still set, yet a refusal mentions neither, only the confidence.
  r.Applied = false;
  r.Confidence = 0.31;
  EXPECT_EQ(syncLogText(r), "未能可靠对齐，保持原时间（置信度 0.31）");
}

// A refusal says what the user can do about it: whichever measure fell short.
TEST(Retime, RefusalReasons) {
  struct Case {
    const char* what;
    double cueShare, referenceShare, separation, seconds;
    std::string reason;
  };
  // In the first case the share on speech, 0.32, barely exceeds the 0.3 expected by chance, and
  // that decides the reason although the separation is 0.5. The other two have identical measures
  // and differ only in length: 60 s blames the short video and prints it as 1 minute, 1500 s
  // blames the rival positions.
  const Case cases[] = {
      {"cues on speech no more than chance", 0.32, 0.3, 0.5, 1500, "字幕的时间与视频中的对白对不上，可能不是这个视频的字幕"},
      {"a minute of video: other timings fit as well", 0.9, 0.3, 0.05, 60, "视频太短（1 分钟），无法可靠对齐；可改用手动偏移"},
      {"a long video with a repeated rhythm", 0.9, 0.3, 0.05, 1500, "有几个时间位置同样吻合，无法确定哪个正确；可改用手动偏移"},
  };
  for (const auto& c : cases) {
    sync::Alignment a;
    a.cueShare = c.cueShare;
    a.referenceShare = c.referenceShare;
    a.separation = c.separation;
    EXPECT_EQ(syncRefusalReason(a, c.seconds), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace corvane
