/*
 * Decodes, trims, counts and scans text whose bytes may be broken UTF-8. The trimmers, the
 * character count and the blank skipping of scanInt step through text by the length decodeAt
 * reports; that is at least 1 even for a bad byte, so their loops advance. scanTime chains scanInt
 * calls through one shared position. Trimmed views point into the caller's buffer, which must
 * outlive them. No state is kept between calls.
 */
#include "subtitle/text.h"

#include <cstring>
#include <limits>

namespace corvane::subtext {

namespace {
inline bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// pos must be below text.size(): the first byte is read unchecked, so the callers here test that
// beforehand.
int32_t decodeAt(std::string_view text, size_t pos, size_t* length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const size_t n = text.size() - pos;
  *length = 1;
  const unsigned char c0 = s[0];
  if (c0 < 0x80) return c0;
  // 80..BF are continuation bytes, and C0 and C1 could only start overlong forms of ASCII.
  if (c0 < 0xC2) return -1;
  if (c0 < 0xE0) {
    if (n < 2 || !isCont(s[1])) return -1;
    *length = 2;
    // C2 A0 gives (2 << 6) | 0x20 = U+00A0.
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
    // After F0, a byte below 90 would be overlong; after F4, one above 8F would pass U+10FFFF.
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !isCont(s[2]) || !isCont(s[3])) return -1;
    *length = 4;
    return ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }
  return -1;
}

bool isSpaceCodePoint(int32_t cp) {
  // The -1 of an invalid sequence lands here too and fails both tests, so trimming stops at it.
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
    int32_t cp = decodeAt(text.substr(0, end), start, &len);
    // E3 80 80 decodes to U+3000 with length 3 and is cut whole. For a stray 80 after "a", start
    // backs up to the "a", whose length 1 falls short of end, so the byte stays.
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

std::string crlfToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const void* cr = std::memchr(text.data() + pos, '\r', text.size() - pos);
    if (cr == nullptr) break;
    size_t at = static_cast<const char*>(cr) - text.data();
    if (at + 1 < text.size() && text[at + 1] == '\n') {
      out.append(text.data() + pos, at - pos);
      pos = at + 1;  // the LF is copied with the next run
    } else {
      // CR CR LF becomes CR LF: the first CR is copied alone, the second is dropped with its pair.
      out.append(text.data() + pos, at + 1 - pos);
      pos = at + 1;
    }
  }
  out.append(text.data() + pos, text.size() - pos);
  return out;
}

bool scanInt(std::string_view text, size_t& pos, int64_t& value) {
  while (pos < text.size() && text[pos] != '\n') {
    size_t len = 1;
    if (!isSpaceCodePoint(decodeAt(text, pos, &len))) break;
    pos += len;
  }
  // Sign and digits are read through p, so a failure leaves value untouched and pos just after the
  // blanks.
  size_t p = pos;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
  // Accumulate as a negative number so that the smallest value fits too.
  int64_t v = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    int digit = text[p] - '0';
    // Division truncates toward zero, which makes the bound exact: with v at -922337203685477580,
    // a digit 8 still fits and a 9 is refused.
    if (v < (kMin + digit) / 10) return false;
    v = v * 10 - digit;
    ++p;
  }
  if (!negative) {
    // The smallest value has no positive counterpart, so negating it would overflow.
    if (v == kMin) return false;
    v = -v;
  }
  value = v;
  pos = p;
  return true;
}

void scanTime(std::string_view text, char sep, int64_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const char seps[3] = {':', ':', sep};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    // With sep ',', "00:01:02,500" gives 0, 1, 2, 500, while "00:01:02.500" stops at the dot and
    // leaves the last number 0.
    if (!scanInt(text, pos, out[i])) return;
    if (i == 3) return;
    if (pos >= text.size() || text[pos] != seps[i]) return;
    ++pos;
  }
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    // A sum overflows only when both operands share a sign, so b alone tells the direction.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

int64_t satSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) {
    // A difference overflows only when the signs differ: a negative b means too large.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

int64_t satMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return r;
}

}  // namespace corvane::subtext
