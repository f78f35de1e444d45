#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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
  // What happens to a pair's sources after its output is in place: "" or
  // "trash" (default), "delete", "keep".
  std::string SourceAction;
  // The subtitles' encoding ("GB18030", ...); empty: detected for each file.
  std::string SubtitleEncoding;
  // Pairs processed at once; 0: chosen from the kind of work.
  int64_t Jobs = 0;
  // Which fonts EmbedFonts attaches: "subset" (also when empty) of each font the
  // subtitles use, "full" files of those fonts, "folder" every font file of the folder.
  std::string FontMode;
  // How the subtitles are put in time: "manual" (or empty: SubtitleOffset as given) or
  // "auto" (each pair aligned to its video).
  std::string SubtitleSync;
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
  bool Stopped = false;  // ended by the user's stop, not by a fault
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

// The whole batch: pairs finished, pairs planned, the video being worked on.
struct BatchProgressPayload {
  int64_t Done = 0;
  int64_t Total = 0;
  std::string Current;
};

// --- field lists ---
//
// Each record names its fields once, as {JSON key, member}; the encoder, the decoder
// and the fast cue-list reader and writer all follow that list.

template <auto Member>
struct Field {
  std::string_view key;
  static constexpr auto member = Member;
};

// Specialised per record: `name` (as decode errors call it) and `list` (a tuple of Field).
template <typename Record>
struct RecordFields;

template <typename Record>
concept BridgeRecord = requires { RecordFields<Record>::list; };

template <>
struct RecordFields<ProcessOptions> {
  static constexpr std::string_view name = "ProcessOptions";
  static constexpr std::tuple list{Field<&ProcessOptions::InputDir>{"inputDir"},
                                   Field<&ProcessOptions::OutputDir>{"outputDir"},
                                   Field<&ProcessOptions::Hardsub>{"hardsub"},
                                   Field<&ProcessOptions::CRF>{"crf"},
                                   Field<&ProcessOptions::Preset>{"preset"},
                                   Field<&ProcessOptions::Encoder>{"encoder"},
                                   Field<&ProcessOptions::Codec>{"codec"},
                                   Field<&ProcessOptions::ScaleHeight>{"scaleHeight"},
                                   Field<&ProcessOptions::Format>{"format"},
                                   Field<&ProcessOptions::KeepOriginalSubs>{"keepOriginalSubs"},
                                   Field<&ProcessOptions::EmbedFonts>{"embedFonts"},
                                   Field<&ProcessOptions::NormalizeAudio>{"normalizeAudio"},
                                   Field<&ProcessOptions::SubtitleOffset>{"subtitleOffset"},
                                   Field<&ProcessOptions::AudioTrackIndex>{"audioTrackIndex"},
                                   Field<&ProcessOptions::AudioDelay>{"audioDelay"},
                                   Field<&ProcessOptions::TenBit>{"tenBit"},
                                   Field<&ProcessOptions::HDRPassthrough>{"hdrPassthrough"},
                                   Field<&ProcessOptions::AudioBitrate>{"audioBitrate"},
                                   Field<&ProcessOptions::MultiSub>{"multiSub"},
                                   Field<&ProcessOptions::ExtraArgs>{"extraArgs"},
                                   Field<&ProcessOptions::FilenameTmpl>{"filenameTmpl"},
                                   Field<&ProcessOptions::Notify>{"notify"},
                                   Field<&ProcessOptions::AutoOpenOutput>{"autoOpenOutput"},
                                   Field<&ProcessOptions::SourceAction>{"sourceAction"},
                                   Field<&ProcessOptions::SubtitleEncoding>{"subtitleEncoding"},
                                   Field<&ProcessOptions::Jobs>{"jobs"},
                                   Field<&ProcessOptions::FontMode>{"fontMode"},
                                   Field<&ProcessOptions::SubtitleSync>{"subtitleSync"}};
};

template <>
struct RecordFields<TrackInfo> {
  static constexpr std::string_view name = "TrackInfo";
  static constexpr std::tuple list{Field<&TrackInfo::Index>{"index"}, Field<&TrackInfo::Codec>{"codec"},
                                   Field<&TrackInfo::Language>{"language"}, Field<&TrackInfo::Title>{"title"}};
};

template <>
struct RecordFields<ScanResult> {
  static constexpr std::string_view name = "ScanResult";
  static constexpr std::tuple list{Field<&ScanResult::VideoFile>{"videoFile"},
                                   Field<&ScanResult::Width>{"width"},
                                   Field<&ScanResult::Height>{"height"},
                                   Field<&ScanResult::Duration>{"duration"},
                                   Field<&ScanResult::DurationStr>{"durationStr"},
                                   Field<&ScanResult::VideoCodec>{"videoCodec"},
                                   Field<&ScanResult::FileSize>{"fileSize"},
                                   Field<&ScanResult::AudioTracks>{"audioTracks"},
                                   Field<&ScanResult::SubTracks>{"subTracks"},
                                   Field<&ScanResult::SubFile>{"subFile"}};
};

template <>
struct RecordFields<SubtitleEntry> {
  static constexpr std::string_view name = "SubtitleEntry";
  static constexpr std::tuple list{Field<&SubtitleEntry::Index>{"index"},   Field<&SubtitleEntry::Start>{"start"},
                                   Field<&SubtitleEntry::End>{"end"},       Field<&SubtitleEntry::Text>{"text"},
                                   Field<&SubtitleEntry::Format>{"format"}, Field<&SubtitleEntry::AssParts>{"assParts"}};
};

template <>
struct RecordFields<SubtitleIssue> {
  static constexpr std::string_view name = "SubtitleIssue";
  static constexpr std::tuple list{Field<&SubtitleIssue::Index>{"index"}, Field<&SubtitleIssue::Start>{"start"},
                                   Field<&SubtitleIssue::Type>{"type"}, Field<&SubtitleIssue::Detail>{"detail"}};
};

template <>
struct RecordFields<HistoryRecord> {
  static constexpr std::string_view name = "history";
  static constexpr std::tuple list{Field<&HistoryRecord::Time>{"time"}, Field<&HistoryRecord::File>{"file"},
                                   Field<&HistoryRecord::Mode>{"mode"}, Field<&HistoryRecord::Elapsed>{"elapsed"},
                                   Field<&HistoryRecord::Ok>{"ok"}, Field<&HistoryRecord::Stopped>{"stopped"}};
};

template <>
struct RecordFields<LogPayload> {
  static constexpr std::string_view name = "log";
  static constexpr std::tuple list{Field<&LogPayload::Time>{"time"}, Field<&LogPayload::Level>{"level"},
                                   Field<&LogPayload::Msg>{"msg"}};
};

template <>
struct RecordFields<ProgressPayload> {
  static constexpr std::string_view name = "progress";
  static constexpr std::tuple list{Field<&ProgressPayload::Pct>{"pct"}, Field<&ProgressPayload::Elapsed>{"elapsed"}};
};

template <>
struct RecordFields<BatchProgressPayload> {
  static constexpr std::string_view name = "batchProgress";
  static constexpr std::tuple list{Field<&BatchProgressPayload::Done>{"done"}, Field<&BatchProgressPayload::Total>{"total"},
                                   Field<&BatchProgressPayload::Current>{"current"}};
};

template <typename Record>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::remove_const_t<decltype(RecordFields<Record>::list)>>;

// Calls f(field, index) for each field in list order; index is a std::integral_constant.
template <typename Record, typename F>
constexpr void forEachField(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(RecordFields<Record>::list), std::integral_constant<size_t, I>{}), ...);
  }(std::make_index_sequence<kFieldCount<Record>>{});
}

// The member type of a field.
template <typename Record, typename F>
using FieldType = std::remove_cvref_t<decltype(std::declval<Record&>().*F::member)>;

// The keys in list order.
template <typename Record>
constexpr std::array<std::string_view, kFieldCount<Record>> fieldKeys() {
  std::array<std::string_view, kFieldCount<Record>> keys{};
  forEachField<Record>([&](const auto& field, auto i) { keys[i] = field.key; });
  return keys;
}

// Field positions in the order of their keys: the order the generic encoder writes them.
template <typename Record>
constexpr std::array<size_t, kFieldCount<Record>> fieldsByKey() {
  constexpr auto keys = fieldKeys<Record>();
  std::array<size_t, kFieldCount<Record>> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  return order;
}

// True when A and B are the same member (members of other types never are).
template <auto A, auto B>
constexpr bool isSameMember() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
    return A == B;
  } else {
    return false;
  }
}

// The position of the field with this member.
template <typename Record, auto Member>
constexpr size_t fieldIndex() {
  size_t at = kFieldCount<Record>;
  forEachField<Record>([&](const auto& field, auto i) {
    if constexpr (isSameMember<std::remove_cvref_t<decltype(field)>::member, Member>()) at = i;
  });
  return at;
}

// What a decode error says a value should have been, by member type.
template <typename T>
constexpr std::string_view expectedKind() {
  if constexpr (std::is_same_v<T, std::string>) return "text";
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  if constexpr (std::is_same_v<T, int64_t>) return "an integer";
  if constexpr (std::is_same_v<T, double>) return "a number";
  if constexpr (std::is_same_v<T, std::vector<std::string>>) return "a list";
  return "a list";
}
// A list of texts with a member of another kind.
inline constexpr std::string_view kExpectedTextMembers = "a list of texts";

// "key \"crf\": expected an integer"
std::string wrongKindMessage(std::string_view key, std::string_view expected);

// One field's value from an object: a missing key or null leaves out, another kind throws.
void readField(const json& j, std::string_view key, std::string& out);
void readField(const json& j, std::string_view key, bool& out);
void readField(const json& j, std::string_view key, int64_t& out);
void readField(const json& j, std::string_view key, double& out);
void readField(const json& j, std::string_view key, std::vector<std::string>& out);
template <BridgeRecord T>
void readField(const json& j, std::string_view key, std::vector<T>& out);

// One field's value for an object: a list with no members is null.
template <typename T>
json fieldValue(const T& value) {
  return json(value);
}
template <typename T>
json fieldValue(const std::vector<T>& items);

// Throws unless j is an object.
void requireRecord(const json& j, std::string_view name);

template <BridgeRecord Record>
void to_json(json& j, const Record& v) {
  j = json::object();
  forEachField<Record>([&](const auto& field, auto) { j[field.key] = fieldValue(v.*field.member); });
}

template <BridgeRecord Record>
void from_json(const json& j, Record& v) {
  requireRecord(j, RecordFields<Record>::name);
  forEachField<Record>([&](const auto& field, auto) { readField(j, field.key, v.*field.member); });
}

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

template <typename T>
json fieldValue(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  if constexpr (std::is_same_v<T, std::string>) {
    return json(items);
  } else {
    return listToJson(items);
  }
}

template <BridgeRecord T>
void readField(const json& j, std::string_view key, std::vector<T>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  out = listFromJson<T>(*it);
}

// The eight-key encoder availability object.
json encoderMapToJson(const std::vector<std::pair<std::string, bool>>& flags);

// Compact JSON text. Invalid UTF-8 (file names, byte-cut output tails) is replaced
// rather than thrown on: use this for everything that leaves the backend.
std::string toJsonText(const json& value);

}  // namespace corvane
