#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte-level text helpers of the subtitle tools. Input is expected to be UTF-8 but
// may be anything: invalid bytes are never white space and count as one character.
namespace corvane::subtext {

// Decodes one code point at text[pos]; an invalid or cut sequence gives -1 with length 1.
int32_t decodeAt(std::string_view text, size_t pos, size_t* length);

// Unicode White_Space: tab, LF, VT, FF, CR, space, NEL, NBSP and the Unicode spaces.
bool isSpaceCodePoint(int32_t cp);

std::string_view trimSpace(std::string_view text);
std::string_view trimSpaceLeft(std::string_view text);
std::string_view trimSpaceRight(std::string_view text);

// Code points, an invalid byte counting as one.
size_t countCodePoints(std::string_view text);

// Every CR LF pair becomes LF; a lone CR stays.
std::string crlfToLf(std::string_view text);

// Reads an integer as a scanf-style "%d": white space other than LF is skipped, then
// an optional sign and at least one decimal digit. False when none can be read or it
// does not fit 64 bits; pos is moved past what was read.
bool scanInt(std::string_view text, size_t& pos, int64_t& value);

// Reads four integers separated by ':', ':' and sep ("%d:%d:%d,%d"). A number that
// cannot be read, and every number after it, is 0.
void scanTime(std::string_view text, char sep, int64_t out[4]);

// Saturating 64-bit arithmetic: absurd time texts must not overflow.
int64_t satAdd(int64_t a, int64_t b);
int64_t satSub(int64_t a, int64_t b);
int64_t satMul(int64_t a, int64_t b);

}  // namespace corvane::subtext
