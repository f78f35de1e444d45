#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// ASCII lower case.
std::string toLowerAscii(std::string_view text);
// Unicode case mapping of UTF-8 text; text that is not valid UTF-8 is mapped in ASCII only.
std::string lowerText(std::string_view text);
std::string upperText(std::string_view text);
// Without ASCII white space at either end.
std::string_view trimAscii(std::string_view text);
// The last n bytes of a text (bytes, not characters); all of it when shorter.
std::string lastBytes(std::string_view text, size_t n);

}  // namespace corvane

// Byte-level UTF-8 helpers. Input is expected to be UTF-8 but may be anything:
// invalid bytes are never white space and count as one character.
namespace corvane::text {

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
// The same within the bytes; answers the new size.
size_t crlfToLfInPlace(char* data, size_t size);

}  // namespace corvane::text
