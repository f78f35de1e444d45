/*
 * Writes loaded cues straight out as a JSON array, with no SubtitleEntry built in between, though
 * that record's fields decide the keys. cuesToJsonText reserves room, then appendCue goes through
 * the fields in sorted key order and puts the ready-made lead from keyLeads before each value.
 * Strings pass through appendJsonString, which also replaces bytes that are not valid UTF-8. These
 * functions append to one shared string, so the order of calls is the order of the output.
 */
#include <cstdio>

#include "subtitle/cues.h"
#include "subtitle/scan.h"

namespace corvane::subcue {

namespace {

// Bytes of the longest start of a valid sequence at pos (at least 1): the generic
// encoder replaces exactly that much by one U+FFFD.
size_t invalidRun(std::string_view text, size_t pos) {
  // Meant for a pos that decodeAt has refused: the answer is how far the sequence still looked
  // right. E4 B8 41 gives 2, so the letter A after it survives.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const size_t n = text.size() - pos;
  const unsigned char c0 = s[0];
  auto cont = [&](size_t i, unsigned char lo, unsigned char hi) { return i < n && s[i] >= lo && s[i] <= hi; };
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // After E0 a lower second byte would be an overlong form, and after ED a higher one would be a
    // surrogate, so neither counts as a valid start.
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi)) return 1;
    return 2;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi)) return 1;
    if (!cont(2, 0x80, 0xBF)) return 2;
    return 3;
  }
  // Stray continuation bytes, two-byte leads without their second byte and bytes that start
  // nothing are replaced one at a time.
  return 1;
}

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

// Copies in runs: runStart marks the first byte not yet written, and each escape or replacement
// first flushes the run before it, then restarts the run behind itself.
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t pos = 0;
  size_t runStart = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++pos;
      continue;
    }
    if (c >= 0x80) {
      size_t len = 1;
      if (text::decodeAt(text, pos, &len) >= 0) {
        pos += len;
        continue;
      }
      out.append(text.data() + runStart, pos - runStart);
      out += "\xEF\xBF\xBD";
      pos += invalidRun(text, pos);
      runStart = pos;
      continue;
    }
    out.append(text.data() + runStart, pos - runStart);
    // Here c is a control byte, a quote or a backslash, so the first two hex digits of the long
    // escape are 00.
    const char letter = subtext::kJsonEscaped[c];
    if (letter != 0) {
      out += '\\';
      out += letter;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    ++pos;
    runStart = pos;
  }
  out.append(text.data() + runStart, pos - runStart);
  out += '"';
}

namespace {

// One field of a cue as the generic encoder writes the record toEntry makes of it.
template <auto Member>
void appendCueField(std::string& out, const CueView& cue, const SubtitleFormat& format) {
  if constexpr (isSameMember<Member, &SubtitleEntry::Index>()) {
    appendInt(out, cue.index);
  } else if constexpr (isSameMember<Member, &SubtitleEntry::Start>()) {
    appendJsonString(out, cue.start);
  } else if constexpr (isSameMember<Member, &SubtitleEntry::End>()) {
    appendJsonString(out, cue.end);
  } else if constexpr (isSameMember<Member, &SubtitleEntry::Text>()) {
    appendJsonString(out, cue.text);
  } else if constexpr (isSameMember<Member, &SubtitleEntry::Format>()) {
    appendJsonString(out, format.name);
  } else if constexpr (isSameMember<Member, &SubtitleEntry::AssParts>()) {
    // null says that the format has no such fields; a format that has them writes [] for a cue
    // without parts.
    if (!format.eventFields) {
      out += "null";
      return;
    }
    out += '[';
    for (size_t i = 0; i < cue.parts.size(); ++i) {
      if (i > 0) out += ',';
      appendJsonString(out, cue.parts[i]);
    }
    out += ']';
  } else {
    // The condition depends on Member, so it stops the build only when a field without a branch
    // above is used.
    static_assert(isSameMember<Member, &SubtitleEntry::Index>(), "a SubtitleEntry field the cue writer lacks");
  }
}

using Fields = RecordFields<SubtitleEntry>;
constexpr auto kKeyOrder = fieldsByKey<SubtitleEntry>();

// What stands before each value, in the generic encoder's (sorted) key order: {"key": or ,"key":
const std::array<std::string, kFieldCount<SubtitleEntry>>& keyLeads() {
  static const auto leads = [] {
    constexpr auto keys = fieldKeys<SubtitleEntry>();
    std::array<std::string, kFieldCount<SubtitleEntry>> out;
    for (size_t k = 0; k < out.size(); ++k) {
      out[k] = (k == 0 ? "{\"" : ",\"") + std::string(keys[kKeyOrder[k]]) + "\":";
    }
    return out;
  }();
  return leads;
}

void appendCue(std::string& out, const CueView& cue, const SubtitleFormat& format,
               const std::array<std::string, kFieldCount<SubtitleEntry>>& leads) {
  // The comma fold runs left to right, which keeps each lead next to its value; leads[0] opens the
  // brace that is closed below.
  [&]<size_t... K>(std::index_sequence<K...>) {
    ((out += leads[K],
      appendCueField<std::tuple_element_t<kKeyOrder[K], std::remove_const_t<decltype(Fields::list)>>::member>(
          out, cue, format)),
     ...);
  }(std::make_index_sequence<kFieldCount<SubtitleEntry>>{});
  out += '}';
}

}  // namespace

std::string cuesToJsonText(const LoadedCues& loaded) {
  if (loaded.cues.empty()) return "null";
  const SubtitleFormat& format = *loaded.format;
  std::string out;
  // Room for the cues as they are plus the keys; escapes may still make it grow.
  size_t total = 2;
  for (const auto& cue : loaded.cues) {
    total += cue.start.size() + cue.end.size() + cue.text.size() + 100;
    if (format.eventFields) {
      // Three more for a part's two quotes and its comma.
      for (auto part : cue.parts) total += part.size() + 3;
    }
  }
  total += total / 16;
  out.reserve(total);
  prefault(out.data(), total);
  const auto& leads = keyLeads();
  out += '[';
  for (size_t i = 0; i < loaded.cues.size(); ++i) {
    if (i > 0) out += ',';
    appendCue(out, loaded.cues[i], format, leads);
  }
  out += ']';
  return out;
}

}  // namespace corvane::subcue
