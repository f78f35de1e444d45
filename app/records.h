#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The records that cross the bridge. Decoding from the page is lenient in one way
// only: a missing key or null leaves the zero value, unknown keys are ignored. A value
// of the wrong kind is an error (BridgeDecodeError), which makes the call fail
// without running the operation. A list with no members goes out as null.
namespace corvane {

using json = nlohmann::json;

class BridgeDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProcessOptions {
  std::string InputDir;
  std::string OutputDir;
  bool Hardsub = false;
  int64_t CRF = 0;
  std::string Preset;
  std::string Encoder;
  std::string Codec;
  int64_t ScaleHeight = 0;
  std::string Format;
  bool KeepOriginalSubs = false;
  bool EmbedFonts = false;
  bool NormalizeAudio = false;
  double SubtitleOffset = 0;
  int64_t AudioTrackIndex = 0;
  int64_t AudioDelay = 0;
  bool TenBit = false;
  bool HDRPassthrough = false;
  std::string AudioBitrate;
  bool MultiSub = false;
  std::string ExtraArgs;
  std::string FilenameTmpl;
  bool Notify = false;
  bool AutoOpenOutput = false;
};

struct TrackInfo {
  int64_t Index = 0;
  std::string Codec;
  std::string Language;
  std::string Title;
};

struct ScanResult {
  std::string VideoFile;
  int64_t Width = 0;
  int64_t Height = 0;
  double Duration = 0;
  std::string DurationStr;
  std::string VideoCodec;
  std::string FileSize;
  std::vector<TrackInfo> AudioTracks;
  std::vector<TrackInfo> SubTracks;
  std::string SubFile;
};

struct SubtitleEntry {
  int64_t Index = 0;
  std::string Start;
  std::string End;
  std::string Text;
  std::string Format;
  std::vector<std::string> AssParts;  // empty: no list (null on the bridge)
};

struct SubtitleIssue {
  int64_t Index = 0;
  std::string Start;
  std::string Type;
  std::string Detail;
};

// Result of DetectEncoders: always these eight keys, in this order.
inline constexpr const char* kEncoderNames[8] = {"libx264",  "libx265",  "h264_nvenc", "hevc_nvenc",
                                                 "h264_amf", "hevc_amf", "h264_qsv",   "hevc_qsv"};

struct HistoryRecord {
  std::string Time;
  std::string File;
  std::string Mode;
  std::string Elapsed;
  bool Ok = false;
};

struct LogPayload {
  std::string Time;
  std::string Level;
  std::string Msg;
};

struct ProgressPayload {
  int64_t Pct = 0;
  double Elapsed = 0;
};

void to_json(json& j, const ProcessOptions& v);
void from_json(const json& j, ProcessOptions& v);
void to_json(json& j, const TrackInfo& v);
void from_json(const json& j, TrackInfo& v);
void to_json(json& j, const ScanResult& v);
void from_json(const json& j, ScanResult& v);
void to_json(json& j, const SubtitleEntry& v);
void from_json(const json& j, SubtitleEntry& v);
void to_json(json& j, const SubtitleIssue& v);
void from_json(const json& j, SubtitleIssue& v);
void to_json(json& j, const HistoryRecord& v);
void from_json(const json& j, HistoryRecord& v);
void to_json(json& j, const LogPayload& v);
void from_json(const json& j, LogPayload& v);
void to_json(json& j, const ProgressPayload& v);
void from_json(const json& j, ProgressPayload& v);

// A list of records, or null when it has no members.
template <typename T>
json listToJson(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  json out = json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// Decodes a list of records; null gives an empty list. Throws BridgeDecodeError.
template <typename T>
std::vector<T> listFromJson(const json& j) {
  std::vector<T> out;
  if (j.is_null()) return out;
  if (!j.is_array()) throw BridgeDecodeError("expected a list");
  out.reserve(j.size());
  for (const auto& item : j) out.push_back(item.get<T>());
  return out;
}

// The eight-key encoder availability object.
json encoderMapToJson(const std::vector<std::pair<std::string, bool>>& flags);

// Compact JSON text. Invalid UTF-8 (file names, byte-cut output tails) is replaced
// rather than thrown on: use this for everything that leaves the backend.
std::string toJsonText(const json& value);

}  // namespace corvane
