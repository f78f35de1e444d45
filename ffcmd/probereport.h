#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// ffprobe's JSON report (-print_format json -show_format -show_streams), read once
// into plain values. The prober's members vary in kind from file to file, so every
// member is read leniently: a member of an unexpected kind counts as missing, except
// where its text form is shown to the user.
namespace corvane {

struct ProbeStream {
  std::optional<int64_t> index;  // "index" when it is a number
  std::string codecType;         // "codec_type" when it is a string; "" otherwise
  std::string codecName;         // "codec_name" as text; "<nil>" when missing or null
  std::optional<int64_t> width;  // when a number: cut toward zero, clamped to the range
  std::optional<int64_t> height;
  std::string language;  // tags.language as text; "" when missing or null
  std::string title;     // tags.title as text; "" when missing or null
  bool attachedPic = false;  // disposition.attached_pic is 1 (a cover picture, not a picture track)
};

// One packet of the report's "packets" list (asked for with -show_entries packet=…).
struct ProbePacket {
  int64_t streamIndex = -1;
  double time = 0;  // pts_time; packets without one are left out
};

struct ProbeReport {
  // format.duration, only when it is a string (ffprobe writes numbers as text).
  std::optional<std::string> durationText;
  // durationText read by leadingNumber; 0 when there is none.
  double duration = 0;
  // The stream entries that are objects, in report order.
  std::vector<ProbeStream> streams;
  // The packets, when the report lists them.
  std::vector<ProbePacket> packets;
};

// Reads the report. Nothing, with the reason in *error, when the text is not a JSON
// object; a missing or malformed "format" or "streams" just leaves its part empty.
std::optional<ProbeReport> readProbeReport(const std::string& probeJson, std::string* error = nullptr);

// Reads a decimal number from the start of a text (blanks skipped); 0 when none.
double leadingNumber(const std::string& text);

// A member of the prober's report as text: a string's content, any other value in
// its plain text form.
std::string jsonAsText(const nlohmann::json& value);

}  // namespace corvane
