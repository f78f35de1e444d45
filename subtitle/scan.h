#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

// Number and time scanning of the subtitle tools.
namespace corvane::subtext {

// Reads an integer as a scanf-style "%d": white space other than LF is skipped, then
// an optional sign and at least one decimal digit. False when none can be read or it
// does not fit 64 bits; pos is moved past what was read.
bool scanInt(std::string_view text, size_t& pos, int64_t& value);

// Reads four integers separated by ':', ':' and sep ("%d:%d:%d,%d"). A number that
// cannot be read, and every number after it, is 0.
void scanTime(std::string_view text, char sep, int64_t out[4]);

// True when text at pos reads as the pattern, 'd' standing for one ASCII digit.
bool matchesAt(std::string_view text, size_t pos, std::string_view pattern);

// JSON's two-character escapes, both ways: the letter after the backslash for a
// character, and the character for a letter; 0 where there is none. ("\/" is read too.)
struct JsonEscape {
  char raw;
  char letter;
};
inline constexpr JsonEscape kJsonEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'},
                                              {'\n', 'n'}, {'\r', 'r'},   {'\t', 't'}};
inline constexpr auto kJsonEscaped = [] {
  std::array<char, 256> table{};
  for (auto e : kJsonEscapes) table[static_cast<unsigned char>(e.raw)] = e.letter;
  return table;
}();
inline constexpr auto kJsonUnescaped = [] {
  std::array<char, 256> table{};
  for (auto e : kJsonEscapes) table[static_cast<unsigned char>(e.letter)] = e.raw;
  return table;
}();

// Saturating 64-bit arithmetic: absurd time texts must not overflow.
int64_t satAdd(int64_t a, int64_t b);
int64_t satSub(int64_t a, int64_t b);
int64_t satMul(int64_t a, int64_t b);

}  // namespace corvane::subtext
