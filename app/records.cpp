#include "app/records.h"

namespace corvane {

namespace {

// Zero value for a missing key or null; a value of another kind is a decode error.
void readText(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) throw BridgeDecodeError(std::string("key \"") + key + "\": expected text");
  out = it->get<std::string>();
}

void readBool(const json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_boolean()) throw BridgeDecodeError(std::string("key \"") + key + "\": expected a boolean");
  out = it->get<bool>();
}

void readInt(const json& j, const char* key, int64_t& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
    return;
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    // A whole number written with a fraction part (5.0) still fits an integer field.
    if (d == static_cast<double>(static_cast<int64_t>(d))) {
      out = static_cast<int64_t>(d);
      return;
    }
  }
  throw BridgeDecodeError(std::string("key \"") + key + "\": expected an integer");
}

void readReal(const json& j, const char* key, double& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_number()) throw BridgeDecodeError(std::string("key \"") + key + "\": expected a number");
  out = it->get<double>();
}

void readTextList(const json& j, const char* key, std::vector<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_array()) throw BridgeDecodeError(std::string("key \"") + key + "\": expected a list");
  out.clear();
  for (const auto& item : *it) {
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      throw BridgeDecodeError(std::string("key \"") + key + "\": expected a list of texts");
    }
  }
}

template <typename T>
void readList(const json& j, const char* key, std::vector<T>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  out = listFromJson<T>(*it);
}

void requireObject(const json& j, const char* what) {
  if (!j.is_object()) throw BridgeDecodeError(std::string("expected a ") + what + " record");
}

json textListToJson(const std::vector<std::string>& items) {
  if (items.empty()) return nullptr;
  return json(items);
}

}  // namespace

void to_json(json& j, const ProcessOptions& v) {
  j = json{{"inputDir", v.InputDir},
           {"outputDir", v.OutputDir},
           {"hardsub", v.Hardsub},
           {"crf", v.CRF},
           {"preset", v.Preset},
           {"encoder", v.Encoder},
           {"codec", v.Codec},
           {"scaleHeight", v.ScaleHeight},
           {"format", v.Format},
           {"keepOriginalSubs", v.KeepOriginalSubs},
           {"embedFonts", v.EmbedFonts},
           {"normalizeAudio", v.NormalizeAudio},
           {"subtitleOffset", v.SubtitleOffset},
           {"audioTrackIndex", v.AudioTrackIndex},
           {"audioDelay", v.AudioDelay},
           {"tenBit", v.TenBit},
           {"hdrPassthrough", v.HDRPassthrough},
           {"audioBitrate", v.AudioBitrate},
           {"multiSub", v.MultiSub},
           {"extraArgs", v.ExtraArgs},
           {"filenameTmpl", v.FilenameTmpl},
           {"notify", v.Notify},
           {"autoOpenOutput", v.AutoOpenOutput}};
}

void from_json(const json& j, ProcessOptions& v) {
  requireObject(j, "ProcessOptions");
  readText(j, "inputDir", v.InputDir);
  readText(j, "outputDir", v.OutputDir);
  readBool(j, "hardsub", v.Hardsub);
  readInt(j, "crf", v.CRF);
  readText(j, "preset", v.Preset);
  readText(j, "encoder", v.Encoder);
  readText(j, "codec", v.Codec);
  readInt(j, "scaleHeight", v.ScaleHeight);
  readText(j, "format", v.Format);
  readBool(j, "keepOriginalSubs", v.KeepOriginalSubs);
  readBool(j, "embedFonts", v.EmbedFonts);
  readBool(j, "normalizeAudio", v.NormalizeAudio);
  readReal(j, "subtitleOffset", v.SubtitleOffset);
  readInt(j, "audioTrackIndex", v.AudioTrackIndex);
  readInt(j, "audioDelay", v.AudioDelay);
  readBool(j, "tenBit", v.TenBit);
  readBool(j, "hdrPassthrough", v.HDRPassthrough);
  readText(j, "audioBitrate", v.AudioBitrate);
  readBool(j, "multiSub", v.MultiSub);
  readText(j, "extraArgs", v.ExtraArgs);
  readText(j, "filenameTmpl", v.FilenameTmpl);
  readBool(j, "notify", v.Notify);
  readBool(j, "autoOpenOutput", v.AutoOpenOutput);
}

void to_json(json& j, const TrackInfo& v) {
  j = json{{"index", v.Index}, {"codec", v.Codec}, {"language", v.Language}, {"title", v.Title}};
}

void from_json(const json& j, TrackInfo& v) {
  requireObject(j, "TrackInfo");
  readInt(j, "index", v.Index);
  readText(j, "codec", v.Codec);
  readText(j, "language", v.Language);
  readText(j, "title", v.Title);
}

void to_json(json& j, const ScanResult& v) {
  j = json{{"videoFile", v.VideoFile},
           {"width", v.Width},
           {"height", v.Height},
           {"duration", v.Duration},
           {"durationStr", v.DurationStr},
           {"videoCodec", v.VideoCodec},
           {"fileSize", v.FileSize},
           {"audioTracks", listToJson(v.AudioTracks)},
           {"subTracks", listToJson(v.SubTracks)},
           {"subFile", v.SubFile}};
}

void from_json(const json& j, ScanResult& v) {
  requireObject(j, "ScanResult");
  readText(j, "videoFile", v.VideoFile);
  readInt(j, "width", v.Width);
  readInt(j, "height", v.Height);
  readReal(j, "duration", v.Duration);
  readText(j, "durationStr", v.DurationStr);
  readText(j, "videoCodec", v.VideoCodec);
  readText(j, "fileSize", v.FileSize);
  readList(j, "audioTracks", v.AudioTracks);
  readList(j, "subTracks", v.SubTracks);
  readText(j, "subFile", v.SubFile);
}

void to_json(json& j, const SubtitleEntry& v) {
  j = json{{"index", v.Index}, {"start", v.Start},   {"end", v.End},
           {"text", v.Text},   {"format", v.Format}, {"assParts", textListToJson(v.AssParts)}};
}

void from_json(const json& j, SubtitleEntry& v) {
  requireObject(j, "SubtitleEntry");
  readInt(j, "index", v.Index);
  readText(j, "start", v.Start);
  readText(j, "end", v.End);
  readText(j, "text", v.Text);
  readText(j, "format", v.Format);
  readTextList(j, "assParts", v.AssParts);
}

void to_json(json& j, const SubtitleIssue& v) {
  j = json{{"index", v.Index}, {"start", v.Start}, {"type", v.Type}, {"detail", v.Detail}};
}

void from_json(const json& j, SubtitleIssue& v) {
  requireObject(j, "SubtitleIssue");
  readInt(j, "index", v.Index);
  readText(j, "start", v.Start);
  readText(j, "type", v.Type);
  readText(j, "detail", v.Detail);
}

void to_json(json& j, const HistoryRecord& v) {
  j = json{{"time", v.Time}, {"file", v.File}, {"mode", v.Mode}, {"elapsed", v.Elapsed}, {"ok", v.Ok}};
}

void from_json(const json& j, HistoryRecord& v) {
  requireObject(j, "history");
  readText(j, "time", v.Time);
  readText(j, "file", v.File);
  readText(j, "mode", v.Mode);
  readText(j, "elapsed", v.Elapsed);
  readBool(j, "ok", v.Ok);
}

void to_json(json& j, const LogPayload& v) { j = json{{"time", v.Time}, {"level", v.Level}, {"msg", v.Msg}}; }

void from_json(const json& j, LogPayload& v) {
  requireObject(j, "log");
  readText(j, "time", v.Time);
  readText(j, "level", v.Level);
  readText(j, "msg", v.Msg);
}

void to_json(json& j, const ProgressPayload& v) { j = json{{"pct", v.Pct}, {"elapsed", v.Elapsed}}; }

void from_json(const json& j, ProgressPayload& v) {
  requireObject(j, "progress");
  readInt(j, "pct", v.Pct);
  readReal(j, "elapsed", v.Elapsed);
}

json encoderMapToJson(const std::vector<std::pair<std::string, bool>>& flags) {
  json out = json::object();
  for (const char* name : kEncoderNames) out[name] = false;
  for (const auto& [name, available] : flags) out[name] = available;
  return out;
}

std::string toJsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace corvane
