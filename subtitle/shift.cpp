#include <re2/re2.h>

#include <cmath>
#include <cstdio>

#include "app/files.h"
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

std::string rewriteSRT(std::string_view content, double offset) {
  static const RE2 stamp("\\d{2}:\\d{2}:\\d{2},\\d{3}");
  std::string out;
  out.reserve(content.size() + content.size() / 32);
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < content.size() && stamp.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    size_t at = static_cast<size_t>(match.data() - text.data());
    out.append(content.data() + pos, at - pos);
    out += shiftSRTTime(std::string_view(match.data(), match.size()), offset);
    pos = at + match.size();
  }
  out.append(content.data() + pos, content.size() - pos);
  return out;
}

std::string rewriteASS(std::string_view content, double offset) {
  static const RE2 event("(Dialogue:\\s*\\d+,)(\\d:\\d{2}:\\d{2}\\.\\d{2})(,)(\\d:\\d{2}:\\d{2}\\.\\d{2})");
  std::string out;
  out.reserve(content.size() + content.size() / 64);
  re2::StringPiece text(content.data(), content.size());
  re2::StringPiece m[5];
  size_t pos = 0;
  while (pos < content.size() && event.Match(text, pos, text.size(), RE2::UNANCHORED, m, 5)) {
    size_t at = static_cast<size_t>(m[0].data() - text.data());
    out.append(content.data() + pos, at - pos);
    out.append(m[1].data(), m[1].size());
    out += shiftASSTime(std::string_view(m[2].data(), m[2].size()), offset);
    out.append(m[3].data(), m[3].size());
    out += shiftASSTime(std::string_view(m[4].data(), m[4].size()), offset);
    pos = at + m[0].size();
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
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(total / 3600000),
                        static_cast<long long>(total % 3600000 / 60000), static_cast<long long>(total % 60000 / 1000),
                        static_cast<long long>(total % 1000));
  return std::string(buf, static_cast<size_t>(n));
}

std::string shiftASSTime(std::string_view time, double offsetSeconds) {
  static const int64_t kWeights[4] = {360000, 6000, 100, 1};
  int64_t v[4];
  subtext::scanTime(time, '.', v);
  int64_t total = subtext::satAdd(weighted(v, kWeights), offsetUnits(offsetSeconds, 100.0));
  if (total < 0) total = 0;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(total / 360000),
                        static_cast<long long>(total % 360000 / 6000), static_cast<long long>(total % 6000 / 100),
                        static_cast<long long>(total % 100));
  return std::string(buf, static_cast<size_t>(n));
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
  std::string content;
  std::string error;
  if (!readWholeFile(path, content, &error)) {
    app.log("error", "读取失败: " + error);
    return false;
  }
  if (!makeDirs(outputDir)) {
    app.log("error", "创建目录失败");
    return false;
  }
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
