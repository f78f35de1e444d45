/*
 * Changes the case of text, trims it, counts its characters and drops the CR of CR LF pairs,
 * working on bytes that may not be valid UTF-8. The code point loops step by the length decodeAt
 * reports, which is at least 1 even for a bad byte, so they cannot stall. Trimming returns views
 * into the caller's bytes, which must outlive them; the case functions return new strings.
 */
#include "base/text.h"

#include <glib.h>

#include <cstring>

namespace corvane {

namespace {

std::string mapCase(std::string_view text, bool upper) {
  // Given a length, g_utf8_validate also refuses NUL bytes, so text holding one takes the ASCII
  // path below and the C string copy here cannot cut it short.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* mapped = upper ? g_utf8_strup(text.data(), static_cast<gssize>(text.size()))
                          : g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(mapped);
    g_free(mapped);
    return out;
  }
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lowerText(std::string_view text) { return mapCase(text, false); }
std::string upperText(std::string_view text) { return mapCase(text, true); }

std::string_view trimAscii(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && isAsciiSpace(text[b])) ++b;
  while (e > b && isAsciiSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// The cut may fall inside a UTF-8 character, so the result can begin with continuation bytes.
std::string lastBytes(std::string_view text, size_t n) {
  return std::string(text.size() <= n ? text : text.substr(text.size() - n));
}

}  // namespace corvane

namespace corvane::text {

namespace {
inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

int32_t decodeAt(std::string_view text, size_t pos, size_t* length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  // The caller must keep pos below text.size(): the first byte is read unchecked, and n guards
  // only those after it.
  const size_t n = text.size() - pos;
  *length = 1;
  const unsigned char c0 = s[0];
  if (c0 < 0x80) return c0;
  // 80..BF only continue a sequence, and C0 and C1 could only start overlong forms of ASCII.
  if (c0 < 0xC2) return -1;
  if (c0 < 0xE0) {
    if (n < 2 || !isCont(s[1])) return -1;
    *length = 2;
    // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    return ((c0 & 0x1F) << 6) | (s[1] & 0x3F);
  }
  if (c0 < 0xF0) {
    if (n < 3) return -1;
    const unsigned char c1 = s[1];
    // Overlong forms (E0 80..9F) and surrogates (ED A0..BF) are invalid.
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !isCont(s[2])) return -1;
    *length = 3;
    return ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (s[2] & 0x3F);
  }
  if (c0 < 0xF5) {
    if (n < 4) return -1;
    const unsigned char c1 = s[1];
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !isCont(s[2]) || !isCont(s[3])) return -1;
    *length = 4;
    return ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }
  return -1;
}

bool isSpaceCodePoint(int32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimSpaceLeft(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = 1;
    // An invalid byte decodes to -1, which is no space, so trimming stops there.
    if (!isSpaceCodePoint(decodeAt(text, pos, &len))) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trimSpaceRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!isSpaceCodePoint(c)) break;
      --end;
      continue;
    }
    // Find where the last character starts (at most four bytes back) and decode it
    // from there; it counts only when it runs exactly to the end.
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && isCont(static_cast<unsigned char>(text[start]))) --start;
    size_t len = 1;
    // Cutting the view at end keeps the decoder off bytes already trimmed.
    int32_t cp = decodeAt(text.substr(0, end), start, &len);
    // In "a" followed by a stray 0x80, start backs up to "a", whose length 1 ends before end, so
    // the stray byte stays.
    if (start + len != end || !isSpaceCodePoint(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trimSpace(std::string_view text) { return trimSpaceRight(trimSpaceLeft(text)); }

size_t countCodePoints(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      size_t len = 1;
      decodeAt(text, pos, &len);
      pos += len;
    }
    ++count;
  }
  return count;
}

// Slides the kept runs down over the dropped CRs in one pass. "a\r\nb" keeps "a", then moves "\nb"
// from 2 to 1 and returns 3.
size_t crlfToLfInPlace(char* data, size_t size) {
  size_t from = 0, to = 0;
  for (;;) {
    const void* cr = std::memchr(data + from, '\r', size - from);
    const size_t at = cr == nullptr ? size : static_cast<size_t>(static_cast<const char*>(cr) - data);
    // A CR that ends a line goes; a lone CR is text and stays.
    const size_t run = at < size && (at + 1 == size || data[at + 1] != '\n') ? at + 1 - from : at - from;
    // The ranges can overlap, hence memmove; until a CR is dropped, nothing needs moving.
    if (to != from) std::memmove(data + to, data + from, run);
    to += run;
    if (at == size) return to;
    from = at + 1;
  }
}

std::string crlfToLf(std::string_view text) {
  std::string out(text);
  out.resize(crlfToLfInPlace(out.data(), out.size()));
  return out;
}

}  // namespace corvane::text
