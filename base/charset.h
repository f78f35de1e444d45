#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text encodings of files written elsewhere: most subtitle files in the wild are not
// UTF-8. Names are the ones shown to the user ("UTF-8", "GB18030", "Big5", ...).
namespace corvane::charset {

// The encodings a user can pick; empty stands for automatic detection.
inline constexpr std::string_view kChoices[] = {"UTF-8",    "GB18030",  "Big5",         "Shift_JIS",   "EUC-KR",
                                                "UTF-16LE", "UTF-16BE", "Windows-1252", "Windows-1251"};

// The byte-order mark at the start of bytes: its encoding and length; {"", 0} when none.
struct Bom {
  std::string_view encoding;
  size_t size = 0;
};
Bom bomOf(std::string_view bytes);
// The mark an encoding writes, empty for encodings without one.
std::string_view bomBytes(std::string_view encoding);

// What the bytes are written in: a BOM decides, then valid UTF-8, then the detector
// (GB2312/GBK named as GB18030, their superset). Empty when nothing fits.
std::string detect(std::string_view bytes);

// The display name for an encoding name in any spelling ("gbk" -> "GB18030",
// "big5" -> "Big5"); the name upper-cased when it is not one the tools know by sight.
std::string canonicalName(std::string_view name);

// Whether ASCII bytes stand for ASCII characters in the encoding (so that time stamps
// can be rewritten in the bytes as they are).
bool asciiCompatible(std::string_view encoding);
bool isUtf8(std::string_view encoding);

// Converts between an encoding and UTF-8; false, with the reason in error, when a
// byte sequence does not belong to the encoding or the encoding is unknown. Nothing
// is replaced silently. The input's BOM, if any, is not skipped: pass the text after it.
bool toUtf8(std::string_view bytes, std::string_view encoding, std::string& out, std::string* error);
bool fromUtf8(std::string_view text, std::string_view encoding, std::string& out, std::string* error);

// A file's text as UTF-8 without its BOM, and what it was written in.
struct Decoded {
  Decoded() = default;
  Decoded(const Decoded&) = delete;  // text may point into owned
  Decoded& operator=(const Decoded&) = delete;

  std::string encoding;  // display name
  size_t bomSize = 0;    // bytes of the BOM the file began with
  // The text: a view into the bytes when they were UTF-8 already, else into owned.
  std::string_view text;
  std::string owned;
  // UTF-8 with a few stray bytes (common in files cut or joined by hand) is read with
  // U+FFFD in their place: how many there were, and the offsets of the first few.
  size_t replacedCount = 0;
  std::vector<size_t> replacedAt;
};
// "第 N 字节不是有效的 UTF-8，已显示为 �" for the bytes decode replaced; empty when none.
std::string replacedBytesMessage(const Decoded& decoded);
// Decodes bytes (which must outlive the result when they were UTF-8) by the chosen
// encoding, or by detection when choice is empty. False with a message for the user
// when the encoding cannot be told or the bytes do not decode; mostly valid UTF-8 is
// decoded with its stray bytes replaced.
bool decode(std::string_view bytes, std::string_view choice, Decoded& out, std::string* error);

}  // namespace corvane::charset
