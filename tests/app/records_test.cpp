/*
 * Checks how records are turned into JSON and back: the key names, the zero values for absent
 * data, the kinds that are refused and the order in which keys are written. Most tests convert a
 * record through json and compare the result with literal JSON, so a renamed key or a changed
 * default shows up here. Decoding is lenient about missing, null and unknown keys but throws
 * BridgeDecodeError when a value has the wrong kind.
 */
#include "app/records.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Records, ProcessOptionsRoundTripKeepsEveryField) {
  ProcessOptions in;
  // Every field gets a value other than its zero, so one that is lost on the way out or back makes
  // a difference.
  in.InputDir = "/in";
  in.OutputDir = "/out";
  in.Hardsub = true;
  in.CRF = 22;
  in.Preset = "slow";
  in.Encoder = "nvenc";
  in.Codec = "h265";
  in.ScaleHeight = 720;
  in.Format = "mkv";
  in.KeepOriginalSubs = true;
  in.EmbedFonts = true;
  in.NormalizeAudio = true;
  in.SubtitleOffset = -1.5;
  in.AudioTrackIndex = 2;
  in.AudioDelay = -250;
  in.TenBit = true;
  in.HDRPassthrough = true;
  in.AudioBitrate = "320k";
  in.MultiSub = true;
  in.ExtraArgs = "-crf 20";
  in.FilenameTmpl = "{name}.x";
  in.Notify = true;
  in.AutoOpenOutput = true;
  in.SourceAction = "keep";
  in.SubtitleEncoding = "GB18030";
  in.Jobs = 3;
  in.FontMode = "full";
  in.SubtitleSync = "auto";

  json j = in;
  // The count catches an extra key, and the list below catches a missing or renamed one. A new
  // field has to be added to both.
  EXPECT_EQ(j.size(), 28u);
  for (const char* key : {"inputDir",       "outputDir",        "hardsub",       "crf",
                          "preset",         "encoder",          "codec",         "scaleHeight",
                          "format",         "keepOriginalSubs", "embedFonts",    "normalizeAudio",
                          "subtitleOffset", "audioTrackIndex",  "audioDelay",    "tenBit",
                          "hdrPassthrough", "audioBitrate",     "multiSub",      "extraArgs",
                          "filenameTmpl",   "notify",           "autoOpenOutput", "sourceAction",
                          "subtitleEncoding", "jobs", "fontMode", "subtitleSync"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  auto out = j.get<ProcessOptions>();
  // The records are compared through their JSON. A key that is written but not read back would
  // return as zero and differ from j.
  EXPECT_EQ(json(out), j);
}

TEST(Records, MissingNullAndUnknownKeysLeaveZeroValues) {
  auto opts =
      json::parse(R"({"inputDir":"/a","crf":null,"format":null,"whatever":[1,2],"notify":true})").get<ProcessOptions>();
  EXPECT_EQ(opts.InputDir, "/a");
  // An explicit null counts like a missing key, so the field keeps its zero value.
  EXPECT_EQ(opts.CRF, 0);
  EXPECT_EQ(opts.Format, "");
  EXPECT_EQ(opts.AudioBitrate, "");
  EXPECT_EQ(opts.AudioTrackIndex, 0);
  EXPECT_TRUE(opts.Notify);
  EXPECT_FALSE(opts.Hardsub);
}

TEST(Records, WrongKindsAreDecodeErrors) {
  // Nothing is converted between kinds: "18" is not a number, 1 is not a boolean, and 12.7 would
  // lose its fraction in an integer field. The last two texts are not objects at all.
  for (const char* text : {R"({"crf":"18"})", R"({"hardsub":1})", R"({"inputDir":5})", R"({"audioDelay":12.7})",
                           R"({"subtitleOffset":"1"})", R"([])", R"("x")"}) {
    EXPECT_THROW(json::parse(text).get<ProcessOptions>(), BridgeDecodeError) << text;
  }
  // A whole number written with a fraction part still fits an integer field.
  EXPECT_EQ(json::parse(R"({"crf":18.0})").get<ProcessOptions>().CRF, 18);
}

TEST(Records, EmptyListsGoOutAsNull) {
  ScanResult scan;
  scan.VideoFile = "a.mp4";
  json j = scan;
  EXPECT_TRUE(j["audioTracks"].is_null());
  EXPECT_TRUE(j["subTracks"].is_null());
  // One element is enough to turn the null into an array.
  scan.AudioTracks.push_back({0, "aac", "eng", ""});
  j = scan;
  ASSERT_TRUE(j["audioTracks"].is_array());
  EXPECT_EQ(j["audioTracks"][0], json::parse(R"({"index":0,"codec":"aac","language":"eng","title":""})"));
  EXPECT_EQ(j.get<ScanResult>().AudioTracks.size(), 1u);

  EXPECT_TRUE(listToJson(std::vector<SubtitleIssue>{}).is_null());
}

TEST(Records, SubtitleEntryAssPartsNullForSrt) {
  SubtitleEntry srt{3, "00:00:05,000", "00:00:06,500", "Hello\nWorld", "srt", {}};
  json j = srt;
  // An empty part list goes out as null, just like the other lists.
  EXPECT_TRUE(j["assParts"].is_null());
  EXPECT_EQ(j["index"], 3);

  auto ass = json::parse(R"({"index":1,"start":"0:00:01.00","end":"0:00:02.00","text":"Hi","format":"ass",
                             "assParts":["0","Default","","0","0","0",""]})")
                 .get<SubtitleEntry>();
  // Empty parts count as well: all seven are kept in place, so the style name stays at position 1.
  EXPECT_EQ(ass.AssParts.size(), 7u);
  EXPECT_EQ(ass.AssParts[1], "Default");
  EXPECT_EQ(json(ass)["assParts"].size(), 7u);

  // The page sends an empty list for rows it added.
  auto added = json::parse(R"({"format":"ass","assParts":[]})").get<SubtitleEntry>();
  EXPECT_TRUE(added.AssParts.empty());
  // The elements are checked too, so a number among the texts fails the decode.
  EXPECT_THROW(json::parse(R"({"assParts":[1]})").get<SubtitleEntry>(), BridgeDecodeError);
}

TEST(Records, EventPayloadsHaveTheirKeys) {
  // The initialiser leaves out the last field, and the JSON still carries it as "stopped":false.
  EXPECT_EQ(json(HistoryRecord{"2026-01-02 03:04", "a.mkv", "软封/MKV", "5 秒", true}),
            json::parse(R"({"time":"2026-01-02 03:04","file":"a.mkv","mode":"软封/MKV","elapsed":"5 秒","ok":true,"stopped":false})"));
  EXPECT_EQ(json(ProgressPayload{42, 1.5}), json::parse(R"({"pct":42,"elapsed":1.5})"));
  EXPECT_EQ(json(BatchProgressPayload{2, 5, "b.mkv"}), json::parse(R"({"done":2,"total":5,"current":"b.mkv"})"));
  EXPECT_EQ(json(LogPayload{"12:00:00", "ok", "done"}),
            json::parse(R"({"time":"12:00:00","level":"ok","msg":"done"})"));
  EXPECT_EQ(json(SubtitleIssue{2, "00:00:01,000", "short", "x"}),
            json::parse(R"({"index":2,"start":"00:00:01,000","type":"short","detail":"x"})"));
}

TEST(Records, EncoderMapAlwaysHasEightKeys) {
  // Two encoders are given and the other six keys are filled in as false, so a reader can look up
  // hevc_qsv without checking that it exists.
  json j = encoderMapToJson({{"libx264", true}, {"h264_nvenc", true}});
  EXPECT_EQ(j.size(), 8u);
  EXPECT_TRUE(j["libx264"].get<bool>());
  EXPECT_TRUE(j["h264_nvenc"].get<bool>());
  EXPECT_FALSE(j["hevc_qsv"].get<bool>());
}

TEST(Records, JsonTextReplacesInvalidUtf8) {
  // The lead byte e4 announces three bytes and only two are here. A plain dump would throw on this
  // by default.
  std::string cut = "\xe4\xbd";  // a multi-byte character cut by a byte tail
  EXPECT_NO_THROW(toJsonText(json{{"msg", "失败: " + cut}}));
  EXPECT_EQ(toJsonText(json("a\"b")), "\"a\\\"b\"");
}

TEST(RecordFields, KeyOrderIsTheEncodersOrder) {
  SubtitleEntry entry{1, "s", "e", "t", "ass", {"0", "", "", "", "", "", ""}};
  json j = entry;
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  // names holds the keys by field index, and order lists those indexes in the order of writing.
  // With sorted keys assParts comes first, so order[0] is 5.
  constexpr auto names = fieldKeys<SubtitleEntry>();
  constexpr auto order = fieldsByKey<SubtitleEntry>();
  ASSERT_EQ(keys.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(keys[i], names[order[i]]);
  // Checked at compile time: AssParts is the sixth field, counted from 0.
  static_assert(fieldIndex<SubtitleEntry, &SubtitleEntry::AssParts>() == 5);
}

}  // namespace
}  // namespace corvane
