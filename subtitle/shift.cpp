#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/files.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "subtitle/text.h"

namespace corvane {

namespace {

// The offset in units (ms or cs), truncated toward zero. Absurd offsets saturate
// instead of overflowing.
int64_t offsetUnits(double offsetSeconds, double scale) {
  double units = std::trunc(offsetSeconds * scale);
  constexpr double kLimit = 9.0e18;
  if (std::isnan(units)) return 0;
  if (units >= kLimit) return static_cast<int64_t>(kLimit);
  if (units <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(units);
}

int64_t weighted(const int64_t v[4], const int64_t weights[4]) {
  int64_t total = 0;
  for (int i = 0; i < 4; ++i) total = subtext::satAdd(total, subtext::satMul(v[i], weights[i]));
  return total;
}

// A value >= 0 in decimal, zero-padded to at least width digits ("%0*lld").
void appendPadded(std::string& out, int64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n < width) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when text at pos reads as the pattern, 'd' standing for one ASCII digit.
bool matchesAt(std::string_view text, size_t pos, std::string_view pattern) {
  if (pos + pattern.size() > text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = text[pos + i];
    if (pattern[i] == 'd' ? !isDigit(c) : c != pattern[i]) return false;
  }
  return true;
}

constexpr std::string_view kSRTStamp = "dd:dd:dd,ddd";
constexpr std::string_view kASSStamp = "d:dd:dd.dd";

// Every stamp, leftmost first, not overlapping. A stamp has its first ':' at offset 2,
// so the colons in order give the candidates in order.
std::string rewriteSRT(std::string_view content, double offset) {
  std::string out;
  out.reserve(content.size() + content.size() / 32);
  subcue::prefault(out.data(), out.capacity());
  size_t pos = 0;  // copied up to here
  size_t scan = 2;
  while (scan < content.size()) {
    const void* colon = std::memchr(content.data() + scan, ':', content.size() - scan);
    if (colon == nullptr) break;
    const size_t c = static_cast<size_t>(static_cast<const char*>(colon) - content.data());
    const size_t at = c - 2;
    if (at >= pos && matchesAt(content, at, kSRTStamp)) {
      out.append(content.data() + pos, at - pos);
      out += shiftSRTTime(content.substr(at, kSRTStamp.size()), offset);
      pos = at + kSRTStamp.size();
      scan = pos + 2;
    } else {
      scan = c + 1;
    }
  }
  out.append(content.data() + pos, content.size() - pos);
  return out;
}

// Every "Dialogue:" + white space + layer number + "," + start + "," + end, leftmost
// first; white space is tab, LF, FF, CR and space.
std::string rewriteASS(std::string_view content, double offset) {
  constexpr std::string_view kHead = "Dialogue:";
  std::string out;
  out.reserve(content.size() + content.size() / 64);
  subcue::prefault(out.data(), out.capacity());
  size_t pos = 0;
  for (;;) {
    const size_t at = content.find(kHead, pos);
    if (at == std::string_view::npos) break;
    size_t p = at + kHead.size();
    while (p < content.size() && (content[p] == ' ' || content[p] == '\t' || content[p] == '\n' || content[p] == '\f' ||
                                  content[p] == '\r')) {
      ++p;
    }
    const size_t digits = p;
    while (p < content.size() && isDigit(content[p])) ++p;
    if (p == digits || p >= content.size() || content[p] != ',' || !matchesAt(content, p + 1, kASSStamp) ||
        p + 1 + kASSStamp.size() >= content.size() || content[p + 1 + kASSStamp.size()] != ',' ||
        !matchesAt(content, p + 2 + kASSStamp.size(), kASSStamp)) {
      // Not an event here; the copy goes on from the next candidate.
      out.append(content.data() + pos, at + 1 - pos);
      pos = at + 1;
      continue;
    }
    const size_t start = p + 1;
    const size_t end = start + kASSStamp.size() + 1;
    out.append(content.data() + pos, start - pos);
    out += shiftASSTime(content.substr(start, kASSStamp.size()), offset);
    out += ',';
    out += shiftASSTime(content.substr(end, kASSStamp.size()), offset);
    pos = end + kASSStamp.size();
  }
  out.append(content.data() + pos, content.size() - pos);
  return out;
}

}  // namespace

std::string shiftSRTTime(std::string_view time, double offsetSeconds) {
  static const int64_t kWeights[4] = {3600000, 60000, 1000, 1};
  int64_t v[4];
  subtext::scanTime(time, ',', v);
  int64_t total = subtext::satAdd(weighted(v, kWeights), offsetUnits(offsetSeconds, 1000.0));
  if (total < 0) total = 0;
  std::string out;
  appendPadded(out, total / 3600000, 2);
  out += ':';
  appendPadded(out, total % 3600000 / 60000, 2);
  out += ':';
  appendPadded(out, total % 60000 / 1000, 2);
  out += ',';
  appendPadded(out, total % 1000, 3);
  return out;
}

std::string shiftASSTime(std::string_view time, double offsetSeconds) {
  static const int64_t kWeights[4] = {360000, 6000, 100, 1};
  int64_t v[4];
  subtext::scanTime(time, '.', v);
  int64_t total = subtext::satAdd(weighted(v, kWeights), offsetUnits(offsetSeconds, 100.0));
  if (total < 0) total = 0;
  std::string out;
  appendPadded(out, total / 360000, 1);
  out += ':';
  appendPadded(out, total % 360000 / 6000, 2);
  out += ':';
  appendPadded(out, total % 6000 / 100, 2);
  out += '.';
  appendPadded(out, total % 100, 2);
  return out;
}

std::string shiftedFileName(std::string_view path, double offsetSeconds) {
  // -0 is written as 0, so that no name reads "+-0.0s".
  if (offsetSeconds == 0) offsetSeconds = 0;
  std::string name = baseName(path);
  std::string ext = extensionOf(name);
  std::string stem = name.substr(0, name.size() - ext.size());
  std::string number(512, '\0');
  int n = std::snprintf(number.data(), number.size(), "%s%.1f", offsetSeconds >= 0 ? "+" : "", offsetSeconds);
  number.resize(static_cast<size_t>(n) < number.size() ? static_cast<size_t>(n) : number.size() - 1);
  return stem + ".shifted(" + number + "s)" + toLowerAscii(ext);
}

bool ShiftSubtitleFile(App& app, const std::string& path, const std::string& outputDir, double offsetSeconds) {
  if (path.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  const std::string ext = toLowerAscii(extensionOf(path));
  if (ext != ".srt" && ext != ".ass" && ext != ".ssa") {
    app.log("error", "仅支持 SRT / ASS 格式");
    return false;
  }
  subcue::FileBytes file;
  std::string error;
  if (!file.read(path, &error)) {
    app.log("error", "读取失败: " + error);
    return false;
  }
  if (!makeDirs(outputDir)) {
    app.log("error", "创建目录失败");
    return false;
  }
  const std::string_view content = file.view();
  std::string shifted = ext == ".srt" ? rewriteSRT(content, offsetSeconds) : rewriteASS(content, offsetSeconds);
  std::string name = shiftedFileName(path, offsetSeconds);
  if (!writeWholeFile(joinPath(outputDir, name), shifted, &error)) {
    app.log("error", "写入失败: " + error);
    return false;
  }
  app.log("ok", "偏移完成 → " + name);
  return true;
}

}  // namespace corvane
