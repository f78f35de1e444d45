#include "base/charset.h"

#include <errno.h>
#include <glib.h>
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstdio>

#include "base/printf.h"
#include "base/system.h"
#include "base/text.h"

namespace corvane::charset {

namespace {

// The detector reads this much at the most: enough to tell, and a 100,000-cue file
// is not read twice. The conversion afterwards checks every byte.
constexpr size_t kDetectBytes = 64 * 1024;

// A buffer of n bytes. Fresh memory costs a page fault a page; for large buffers the
// system is asked to map the pages in one go (a hint only).
void sizeFresh(std::string& s, size_t n) {
  s.clear();
  s.reserve(n);
  populatePages(s.data(), n, false);
  s.resize(n);
}

struct Alias {
  std::string_view spelling;  // upper case
  std::string_view name;      // display name
};
// GB2312 and GBK files are read as GB18030, which holds both; Shift_JIS and EUC-KR
// files from Windows use the code pages that extend them.
constexpr Alias kAliases[] = {
    {"UTF-8", "UTF-8"},           {"UTF8", "UTF-8"},
    {"ASCII", "UTF-8"},           {"US-ASCII", "UTF-8"},
    {"GB18030", "GB18030"},       {"GB2312", "GB18030"},
    {"GBK", "GB18030"},           {"CP936", "GB18030"},
    {"EUC-CN", "GB18030"},        {"BIG5", "Big5"},
    {"BIG-5", "Big5"},            {"CP950", "Big5"},
    {"SHIFT_JIS", "Shift_JIS"},   {"SHIFT-JIS", "Shift_JIS"},
    {"SJIS", "Shift_JIS"},        {"CP932", "Shift_JIS"},
    {"EUC-KR", "EUC-KR"},         {"CP949", "EUC-KR"},
    {"UHC", "EUC-KR"},            {"UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE"},     {"UTF-32LE", "UTF-32LE"},
    {"UTF-32BE", "UTF-32BE"},     {"WINDOWS-1252", "Windows-1252"},
    {"CP1252", "Windows-1252"},   {"ISO-8859-1", "Windows-1252"},   {"WINDOWS-1251", "Windows-1251"},
    {"CP1251", "Windows-1251"},   {"WINDOWS-1250", "Windows-1250"},
    {"CP1250", "Windows-1250"},   {"WINDOWS-1253", "Windows-1253"},
    {"WINDOWS-1254", "Windows-1254"}, {"WINDOWS-1255", "Windows-1255"},
    {"WINDOWS-1256", "Windows-1256"}, {"WINDOWS-1257", "Windows-1257"},
    {"WINDOWS-1258", "Windows-1258"},
};

struct IconvName {
  std::string_view name;
  const char* iconv;
};
constexpr IconvName kIconvNames[] = {
    {"Big5", "BIG5-HKSCS"},        {"Shift_JIS", "CP932"},        {"EUC-KR", "CP949"},
    {"Windows-1250", "CP1250"},    {"Windows-1251", "CP1251"},    {"Windows-1252", "CP1252"},
    {"Windows-1253", "CP1253"},    {"Windows-1254", "CP1254"},    {"Windows-1255", "CP1255"},
    {"Windows-1256", "CP1256"},    {"Windows-1257", "CP1257"},    {"Windows-1258", "CP1258"},
};

std::string iconvName(std::string_view encoding) {
  for (const auto& n : kIconvNames) {
    if (n.name == encoding) return n.iconv;
  }
  return std::string(encoding);
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(g_ascii_toupper(c));
  return out;
}

// Detections a short CJK text is often mistaken for: Latin single-byte pages. Pages
// of other scripts (Cyrillic, Greek, Hebrew, ...) are believed.
bool latinSingleByte(std::string_view name) {
  static constexpr std::string_view kLatin[] = {
      "Windows-1252", "Windows-1250", "Windows-1254", "Windows-1257", "ISO-8859-1",  "ISO-8859-2",
      "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-13", "ISO-8859-15",
      "ISO-8859-16",  "MAC-CENTRALEUROPE", "MACINTOSH", "MAC-ROMAN",
  };
  return std::find(std::begin(kLatin), std::end(kLatin), name) != std::end(kLatin);
}

bool cjkCodePoint(int32_t cp) {
  return (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x2000 && cp <= 0x206F);
}

// Converts at most the whole input; with partialEnd, a character cut at the end is
// not an error. Answers the offset of the first bad byte in bad, or npos.
bool convert(std::string_view in, const std::string& from, const std::string& to, std::string& out, size_t* bad,
             bool partialEnd, std::string* error) {
  if (bad != nullptr) *bad = std::string::npos;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (error != nullptr) *error = "不支持的编码: " + (from == "UTF-8" ? to : from);
    return false;
  }
  // Two-byte characters become at most three bytes of UTF-8; the rare rest grows below.
  sizeFresh(out, to == "UTF-8" ? in.size() + in.size() / 2 + 16 : in.size() + in.size() / 8 + 16);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  size_t done = 0;
  bool ok = true;
  for (;;) {
    char* outPtr = out.data() + done;
    size_t outLeft = out.size() - done;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (r != static_cast<size_t>(-1)) {
      // Flush any shift state.
      outPtr = out.data() + done;
      outLeft = out.size() - done;
      if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == E2BIG) {
        out.resize(out.size() + 64);
        continue;
      }
      done = out.size() - outLeft;
      break;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno == EINVAL && partialEnd) break;
    ok = false;
    if (bad != nullptr) *bad = in.size() - inLeft;
    if (error != nullptr) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "不是有效的 %s 文本（第 %zu 字节）", from == "UTF-8" ? to.c_str() : from.c_str(),
                    in.size() - inLeft + 1);
      *error = buf;
    }
    break;
  }
  iconv_close(cd);
  out.resize(ok ? done : 0);
  return ok;
}

// UTF-16 by hand: iconv goes through a wide intermediate form and is several times
// slower than the file takes to read. False at an unpaired surrogate or a cut unit.
bool utf16ToUtf8(std::string_view in, bool bigEndian, std::string& out, std::string* error) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t units = in.size() / 2;
  // By value: stores through char* could alias anything captured by reference.
  const size_t hiAt = bigEndian ? 0 : 1, loAt = 1 - hiAt;
  auto unit = [p, hiAt, loAt](size_t k) -> uint32_t { return uint32_t{p[2 * k + hiAt]} << 8 | p[2 * k + loAt]; };
  // Fresh memory costs a page fault a page: the output is made exactly as large as needed.
  size_t need = 0;
  for (size_t k = 0; k < units; ++k) {
    const uint32_t u = unit(k);
    need += u < 0x80 ? 1 : u < 0x800 ? 2 : (u >= 0xD800 && u <= 0xDBFF) ? 2 : 3;  // a pair: 2 + 2
  }
  sizeFresh(out, need + 4);
  char* o = out.data();
  auto fail = [&](size_t byte) {
    if (error != nullptr) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "不是有效的 %s 文本（第 %zu 字节）", bigEndian ? "UTF-16BE" : "UTF-16LE", byte + 1);
      *error = buf;
    }
    out.clear();
    return false;
  };
  for (size_t k = 0; k < units; ++k) {
    uint32_t cp = unit(k);
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (k + 1 >= units) return fail(2 * k);
      const uint32_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return fail(2 * k);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return fail(2 * k);
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | cp >> 6);
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | cp >> 12);
      *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | cp >> 18);
      *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  if (in.size() % 2 != 0) return fail(in.size() - 1);
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

bool utf8ToUtf16(std::string_view in, bool bigEndian, std::string& out, std::string* error) {
  size_t need = 0;
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    need += b < 0x80 ? 2 : b >= 0xF0 ? 4 : (b & 0xC0) == 0xC0 ? 2 : 0;  // continuation bytes add nothing
  }
  sizeFresh(out, need + 4);
  char* o = out.data();
  const size_t hiAt = bigEndian ? 0 : 1, loAt = 1 - hiAt;
  auto put = [&o, hiAt, loAt](uint32_t u) {
    o[hiAt] = static_cast<char>(u >> 8);
    o[loAt] = static_cast<char>(u & 0xFF);
    o += 2;
  };
  const char* data = in.data();
  const size_t size = in.size();
  for (size_t pos = 0; pos < size;) {
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c < 0x80) {
      put(c);
      ++pos;
      continue;
    }
    size_t len = 1;
    const int32_t cp = text::decodeAt(in, pos, &len);
    if (cp < 0) {
      if (error != nullptr) *error = "不是有效的 UTF-8 文本";
      out.clear();
      return false;
    }
    if (cp >= 0x10000) {
      put(0xD800 + ((static_cast<uint32_t>(cp) - 0x10000) >> 10));
      put(0xDC00 + ((static_cast<uint32_t>(cp) - 0x10000) & 0x3FF));
    } else {
      put(static_cast<uint32_t>(cp));
    }
    pos += len;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

// UTF-16 without a BOM: every other byte of ASCII-range text is NUL.
std::string_view utf16WithoutBom(std::string_view bytes) {
  const size_t n = std::min(bytes.size(), size_t{4096}) & ~size_t{1};
  if (n < 4) return {};
  size_t evenZero = 0, oddZero = 0;
  for (size_t i = 0; i < n; i += 2) {
    if (bytes[i] == 0) ++evenZero;
    if (bytes[i + 1] == 0) ++oddZero;
  }
  const size_t pairs = n / 2;
  if (oddZero * 10 >= pairs * 4 && evenZero * 10 < pairs) return "UTF-16LE";
  if (evenZero * 10 >= pairs * 4 && oddZero * 10 < pairs) return "UTF-16BE";
  return {};
}

// A short Chinese text that decodes cleanly into CJK characters.
bool readsAsCjk(std::string_view bytes, const char* encoding) {
  std::string text;
  if (!convert(bytes.substr(0, kDetectBytes), encoding, "UTF-8", text, nullptr, bytes.size() > kDetectBytes,
               nullptr)) {
    return false;
  }
  size_t cjk = 0, other = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t len = 1;
    int32_t cp = text::decodeAt(text, pos, &len);
    pos += len;
    if (cp < 0x80) continue;
    if (cjkCodePoint(cp)) {
      ++cjk;
    } else {
      ++other;
    }
  }
  return cjk > 0 && other * 10 <= cjk;
}

// Valid multi-byte sequences and broken bytes (NUL counting as broken, as the validator
// sees it) of UTF-8 text; with out, the text is copied with U+FFFD for each broken byte
// and the offsets of the first few are kept.
struct Utf8Tally {
  size_t valid = 0;
  size_t broken = 0;
};
Utf8Tally tallyUtf8(std::string_view text, std::string* out = nullptr, std::vector<size_t>* brokenAt = nullptr,
                    size_t offset = 0) {
  static constexpr size_t kListed = 5;
  Utf8Tally tally;
  size_t copied = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80 && c != 0) {
      ++pos;
      continue;
    }
    size_t len = 1;
    if (c != 0 && text::decodeAt(text, pos, &len) >= 0) {
      ++tally.valid;
    } else {
      ++tally.broken;
      if (out != nullptr) {
        out->append(text.data() + copied, pos - copied);
        out->append("\xEF\xBF\xBD");
        copied = pos + 1;
      }
      if (brokenAt != nullptr && brokenAt->size() < kListed) brokenAt->push_back(offset + pos);
    }
    pos += len;
  }
  if (out != nullptr) out->append(text.data() + copied, text.size() - copied);
  return tally;
}

// Chance pairs of a legacy encoding seldom form many valid UTF-8 sequences and few
// broken ones; a few broken bytes in much valid UTF-8 are damage, not another encoding.
bool mostlyValid(Utf8Tally t) { return t.valid >= 8 && t.broken * 20 <= t.valid; }

// UTF-8 with a few broken bytes (a cut or badly joined file): read as any other
// encoding it would turn all of its text into nonsense.
bool mostlyUtf8(std::string_view bytes) { return mostlyValid(tallyUtf8(bytes.substr(0, kDetectBytes))); }

}  // namespace

Bom bomOf(std::string_view b) {
  auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return {"UTF-8", 3};
  if (starts("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
  if (starts("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
  if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
  if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
  return {};
}

std::string_view bomBytes(std::string_view encoding) {
  using namespace std::string_view_literals;
  if (encoding == "UTF-8") return "\xEF\xBB\xBF"sv;
  if (encoding == "UTF-32LE") return "\xFF\xFE\x00\x00"sv;
  if (encoding == "UTF-32BE") return "\x00\x00\xFE\xFF"sv;
  if (encoding == "UTF-16LE") return "\xFF\xFE"sv;
  if (encoding == "UTF-16BE") return "\xFE\xFF"sv;
  return {};
}

std::string canonicalName(std::string_view name) {
  const std::string up = upper(trimAscii(name));
  for (const auto& alias : kAliases) {
    if (alias.spelling == up) return std::string(alias.name);
  }
  return up;
}

bool isUtf8(std::string_view encoding) { return encoding == "UTF-8"; }

bool asciiCompatible(std::string_view encoding) {
  return !encoding.starts_with("UTF-16") && !encoding.starts_with("UTF-32") && !encoding.starts_with("UTF-7") &&
         !encoding.starts_with("HZ") && !encoding.starts_with("ISO-2022");
}

std::string detect(std::string_view bytes) {
  const Bom bom = bomOf(bytes);
  if (bom.size > 0) return std::string(bom.encoding);
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return "UTF-8";
  if (auto utf16 = utf16WithoutBom(bytes); !utf16.empty()) return std::string(utf16);
  if (mostlyUtf8(bytes)) return "UTF-8";
  std::string name;
  if (uchardet_t ud = uchardet_new()) {
    const std::string_view head = bytes.substr(0, kDetectBytes);
    if (uchardet_handle_data(ud, head.data(), head.size()) == 0) {
      uchardet_data_end(ud);
      name = canonicalName(uchardet_get_charset(ud));
    }
    uchardet_delete(ud);
  }
  // The detector is often unsure of a few lines of Chinese. Simplified comes first:
  // most GB18030 text is also valid Big5, while Big5 text mostly falls into GB18030's
  // private-use rows.
  if (name.empty() || latinSingleByte(name)) {
    if (readsAsCjk(bytes, "GB18030")) return "GB18030";
    if (readsAsCjk(bytes, "BIG5-HKSCS")) return "Big5";
  }
  return name;
}

bool toUtf8(std::string_view bytes, std::string_view encoding, std::string& out, std::string* error) {
  if (encoding == "UTF-16LE" || encoding == "UTF-16BE") return utf16ToUtf8(bytes, encoding == "UTF-16BE", out, error);
  return convert(bytes, iconvName(encoding), "UTF-8", out, nullptr, false, error);
}

bool fromUtf8(std::string_view text, std::string_view encoding, std::string& out, std::string* error) {
  if (encoding == "UTF-16LE" || encoding == "UTF-16BE") return utf8ToUtf16(text, encoding == "UTF-16BE", out, error);
  return convert(text, "UTF-8", iconvName(encoding), out, nullptr, false, error);
}

std::string replacedBytesMessage(const Decoded& decoded) {
  if (decoded.replacedCount == 0) return {};
  std::string at;
  for (size_t offset : decoded.replacedAt) at += (at.empty() ? "" : "、") + std::to_string(offset + 1);
  at += decoded.replacedCount > decoded.replacedAt.size() ? formatText(" 等 %zu 处字节", decoded.replacedCount)
                                                         : std::string(" 字节");
  return "第 " + at + "不是有效的 UTF-8，已显示为 \xEF\xBF\xBD";
}

bool decode(std::string_view bytes, std::string_view choice, Decoded& out, std::string* error) {
  out.owned.clear();
  out.text = {};
  out.bomSize = 0;
  out.replacedCount = 0;
  out.replacedAt.clear();
  std::string encoding = choice.empty() ? detect(bytes) : canonicalName(choice);
  if (encoding.empty()) {
    if (error != nullptr) *error = "无法识别文件编码，请手动选择编码";
    return false;
  }
  out.encoding = encoding;
  const Bom bom = bomOf(bytes);
  // A BOM of the chosen encoding is not text; another BOM means the choice is wrong,
  // which the conversion reports.
  if (bom.size > 0 && bom.encoding == encoding) out.bomSize = bom.size;
  const std::string_view body = bytes.substr(out.bomSize);
  if (isUtf8(encoding)) {
    if (g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
      out.text = body;
      return true;
    }
    out.owned.reserve(body.size() + 64);
    const Utf8Tally tally = tallyUtf8(body, &out.owned, &out.replacedAt, out.bomSize);
    if (!mostlyValid(tally)) {
      if (error != nullptr) {
        const size_t at = out.replacedAt.empty() ? out.bomSize : out.replacedAt.front();
        *error = formatText("不是有效的 UTF-8 文本（第 %zu 字节），请手动选择编码", at + 1);
      }
      out.owned.clear();
      out.replacedAt.clear();
      return false;
    }
    out.replacedCount = tally.broken;
    out.text = out.owned;
    return true;
  }
  std::string reason;
  if (!toUtf8(body, encoding, out.owned, &reason)) {
    if (error != nullptr) *error = reason + "，请手动选择编码";
    return false;
  }
  out.text = out.owned;
  return true;
}

}  // namespace corvane::charset
