/*
 * Reads integers, times and fixed digit patterns out of subtitle text, and does 64-bit arithmetic
 * that stops at the limits instead of wrapping. The time reader calls the integer reader
 * repeatedly with one shared position, stepping over a separator between numbers.
 */
#include "subtitle/scan.h"

#include <limits>

#include "base/text.h"

namespace corvane::subtext {

using text::decodeAt;
using text::isSpaceCodePoint;

bool scanInt(std::string_view text, size_t& pos, int64_t& value) {
  while (pos < text.size() && text[pos] != '\n') {
    size_t len = 1;
    if (!isSpaceCodePoint(decodeAt(text, pos, &len))) break;
    pos += len;
  }
  // From here a failure leaves value untouched, but pos has already passed the blanks.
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
    // Division truncates toward zero, so after 922337203685477580 a digit 8 still fits and a 9 is
    // refused.
    if (v < (kMin + digit) / 10) return false;
    v = v * 10 - digit;
    ++p;
  }
  if (!negative) {
    if (v == kMin) return false;
    v = -v;
  }
  value = v;
  pos = p;
  return true;
}

// With sep ',' the text "00:01:02,500" gives 0, 1, 2, 500, and "1:2" gives 1, 2, 0, 0.
void scanTime(std::string_view text, char sep, int64_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const char seps[3] = {':', ':', sep};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (!scanInt(text, pos, out[i])) return;
    if (i == 3) return;
    if (pos >= text.size() || text[pos] != seps[i]) return;
    ++pos;
  }
}

bool matchesAt(std::string_view text, size_t pos, std::string_view pattern) {
  if (pos + pattern.size() > text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = text[pos + i];
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  return true;
}

int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    // A sum overflows only when both signs agree, so the sign of b picks the limit.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return r;
}

int64_t satSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) {
    // A difference overflows only when the signs differ; a negative b means the result was too
    // large.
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
