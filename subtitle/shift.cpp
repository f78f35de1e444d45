#include <cstdio>

#include "app/files.h"
#include "base/charset.h"
#include "subtitle/cues.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace {

// The file's text with every stamp moved, in the file's own encoding and BOM; false,
// with the reason in error, when the file is not of a format with time stamps the
// tools know or a step fails. ready runs once the file is read and decoded, before
// anything is written (the time-shift tool makes its folder there).
template <typename Ready>
bool movedText(const std::string& path, const StampMove& move, const std::string& choice, std::string& moved,
               std::string* error, Ready&& ready) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  const SubtitleFormat* format = subtitleFormatOfPath(path);
  if (format == nullptr || format->shiftStamps == nullptr) return fail("仅支持 SRT / ASS 格式");
  subcue::FileBytes file;
  std::string reason;
  if (!file.read(path, &reason)) return fail("读取失败: " + reason);
  // Where ASCII stays ASCII the stamps are rewritten in the bytes as they are, so the
  // copy keeps its encoding and BOM byte for byte; UTF-16 and UTF-32 are decoded,
  // shifted and encoded back.
  const std::string_view bytes = file.view();
  std::string encoding = choice.empty() ? std::string() : charset::canonicalName(choice);
  if (encoding.empty()) {
    const charset::Bom bom = charset::bomOf(bytes);
    encoding = bom.size > 0 ? std::string(bom.encoding) : charset::detect(bytes);
  }
  if (encoding.empty() || charset::asciiCompatible(encoding)) {
    if (!ready(&reason)) return fail(reason);
    moved = format->shiftStamps(bytes, move);
    return true;
  }
  charset::Decoded decoded;
  if (!charset::decode(bytes, encoding, decoded, &reason)) return fail("读取失败: " + reason);
  if (!ready(&reason)) return fail(reason);
  if (!charset::fromUtf8(format->shiftStamps(decoded.text, move), encoding, moved, &reason)) {
    return fail("写入失败: " + reason);
  }
  moved.insert(0, bytes.substr(0, decoded.bomSize));
  return true;
}

// Writes the shifted copy into outputDir.
bool shiftFile(const std::string& path, const std::string& outputDir, double offsetSeconds, const std::string& choice,
               std::string* name, std::string* error) {
  std::string shifted;
  auto makeFolder = [&](std::string* why) {
    if (makeDirs(outputDir)) return true;
    *why = "创建目录失败";
    return false;
  };
  if (!movedText(path, offsetSeconds, choice, shifted, error, makeFolder)) return false;
  *name = shiftedFileName(path, offsetSeconds);
  std::string reason;
  if (!writeWholeFile(joinPath(outputDir, *name), shifted, &reason)) {
    if (error != nullptr) *error = "写入失败: " + reason;
    return false;
  }
  return true;
}

}  // namespace

std::string shiftSRTTime(std::string_view time, double offsetSeconds) {
  return subtitleFormat(SubtitleKind::SRT).stamp.shift(time, offsetSeconds);
}

std::string shiftASSTime(std::string_view time, double offsetSeconds) {
  return subtitleFormat(SubtitleKind::ASS).stamp.shift(time, offsetSeconds);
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

bool writeMovedSubtitle(const std::string& path, const std::string& targetPath, const StampMove& move,
                        const std::string& encoding, std::string* error) {
  std::string moved;
  if (!movedText(path, move, encoding, moved, error, [](std::string*) { return true; })) return false;
  std::string reason;
  if (!writeWholeFile(targetPath, moved, &reason)) {
    if (error != nullptr) *error = "写入失败: " + reason;
    return false;
  }
  return true;
}

bool ShiftSubtitleFile(App& app, const std::string& path, const std::string& outputDir, double offsetSeconds,
                       const std::string& encoding) {
  if (path.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  std::string name, error;
  if (!shiftFile(path, outputDir, offsetSeconds, encoding, &name, &error)) {
    app.log("error", error);
    return false;
  }
  app.log("ok", "偏移完成 → " + name);
  return true;
}

}  // namespace corvane
