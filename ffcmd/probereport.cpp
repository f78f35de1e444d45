/*
 * Turns ffprobe's JSON text into plain values, so callers never handle JSON kinds themselves.
 * readProbeReport parses the text once, then walks "format", "streams" and "packets"
 * independently, so a malformed part leaves just its own fields empty. The small member readers
 * check a value's kind before taking it and return a fallback instead of throwing, and
 * leadingNumber covers numbers that arrive as text. No state is kept between calls.
 */
#include "ffcmd/probereport.h"

#include <cstdlib>
#include <limits>

namespace corvane {

namespace {

using nlohmann::json;

// A member as text, or the fallback when the object lacks it (or holds null).
std::string memberText(const json& object, const char* key, const char* missing) {
  auto it = object.find(key);
  // Null is caught here because jsonAsText would turn it into "<nil>", which would then show up as
  // a language or title.
  if (it == object.end() || it->is_null()) return missing;
  return jsonAsText(*it);
}

// A member's string content; "" for any other kind.
std::string memberString(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A JSON number cut toward zero; nothing for any other kind. Values beyond the
// range are clamped rather than converted out of range.
std::optional<int64_t> wholeNumber(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Unsigned values are tested first because is_number_integer() is true for them too;
  // 18446744073709551615 becomes kMax here instead of wrapping to -1.
  if (it->is_number_unsigned()) return it->get<uint64_t>() > static_cast<uint64_t>(kMax) ? kMax : it->get<int64_t>();
  if (it->is_number_integer()) return it->get<int64_t>();
  double d = it->get<double>();
  // Casting a double outside the int64_t range is undefined, so the limits come before the cast;
  // 9.2e18 sits just below 2^63. Within them 1920.7 gives 1920 and -1.5 gives -1.
  if (d >= 9.2e18) return kMax;
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

ProbeStream streamOf(const json& stream) {
  ProbeStream out;
  out.index = wholeNumber(stream, "index");
  out.codecType = memberString(stream, "codec_type");
  out.codecName = memberText(stream, "codec_name", "<nil>");
  out.width = wholeNumber(stream, "width");
  out.height = wholeNumber(stream, "height");
  auto disposition = stream.find("disposition");
  if (disposition != stream.end() && disposition->is_object()) {
    out.attachedPic = wholeNumber(*disposition, "attached_pic").value_or(0) == 1;
  }
  auto tags = stream.find("tags");
  if (tags != stream.end() && tags->is_object()) {
    out.language = memberText(*tags, "language", "");
    out.title = memberText(*tags, "title", "");
  }
  return out;
}

void setError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

}  // namespace

std::optional<ProbeReport> readProbeReport(const std::string& probeJson, std::string* error) {
  // The false turns exceptions off: bad text yields a discarded value, which must be tested before
  // any other use of doc.
  json doc = json::parse(probeJson, nullptr, false);
  if (doc.is_discarded()) {
    setError(error, "invalid JSON from ffprobe");
    return std::nullopt;
  }
  if (!doc.is_object()) {
    setError(error, "ffprobe output is not a JSON object");
    return std::nullopt;
  }

  ProbeReport report;
  auto format = doc.find("format");
  if (format != doc.end() && format->is_object()) {
    auto duration = format->find("duration");
    // A bare JSON number is ignored. The text "12.5" sets both fields, while "N/A" sets
    // durationText and leaves duration at 0.
    if (duration != format->end() && duration->is_string()) {
      report.durationText = duration->get<std::string>();
      report.duration = leadingNumber(*report.durationText);
    }
  }
  auto streams = doc.find("streams");
  if (streams != doc.end() && streams->is_array()) {
    for (const auto& stream : *streams) {
      // Skipped entries shift positions in the vector, so match packets by the stream's own index,
      // not by its place here.
      if (stream.is_object()) report.streams.push_back(streamOf(stream));
    }
  }
  auto packets = doc.find("packets");
  if (packets != doc.end() && packets->is_array()) {
    for (const auto& packet : *packets) {
      if (!packet.is_object()) continue;
      auto time = packet.find("pts_time");
      // is_string() must come before get_ref, which throws on another kind. "N/A" is dropped
      // because leadingNumber would make it 0, a believable time.
      if (time == packet.end() || !time->is_string() || time->get_ref<const std::string&>() == "N/A") continue;
      report.packets.push_back({wholeNumber(packet, "stream_index").value_or(-1), leadingNumber(*time)});
    }
  }
  return report;
}

double leadingNumber(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // strtod would also take "inf", "nan" and hex; only a decimal number counts.
  const char* p = begin;
  if (*p == '+' || *p == '-') ++p;
  // After an optional sign there must be a digit, or a point and a digit: ".5" and "-3" pass, "."
  // and "N/A" give 0. p[1] is read just after a point, so never past the terminator.
  if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) return 0;
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  return end == begin ? 0 : value;
}

std::string jsonAsText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "<nil>";
  // The replace handler substitutes invalid UTF-8, where the default one would throw; -1 keeps the
  // text on one line.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvane
