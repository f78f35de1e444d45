#include <cstdio>
#include <memory>

#include "app/listing.h"
#include "base/charset.h"
#include "platform/rename.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace subcue {

namespace {

// The rewritten text in the bytes of the text read.
class TextSink : public StampSink {
 public:
  explicit TextSink(std::string_view content) : content_(content) {
    out.reserve(content.size() + content.size() / 32);
    prefault(out.data(), out.capacity());
  }
  void keep(size_t from, size_t to) override { out.append(content_.data() + from, to - from); }
  void put(std::string_view stamp) override { out += stamp; }
  std::string out;

 private:
  std::string_view content_;
};

// The rewritten text in UTF-16 code units; positions count units.
class Utf16Sink : public StampSink {
 public:
  Utf16Sink(std::string_view prefix, std::string_view units, bool bigEndian) : units_(units), bigEndian_(bigEndian) {
    out.reserve(prefix.size() + units.size() + units.size() / 32);
    prefault(out.data(), out.capacity());
    out = prefix;
  }
  void keep(size_t from, size_t to) override { out.append(units_.data() + 2 * from, 2 * (to - from)); }
  void put(std::string_view stamp) override {
    for (char c : stamp) {
      out += bigEndian_ ? '\0' : c;
      out += bigEndian_ ? c : '\0';
    }
  }
  std::string out;

 private:
  std::string_view units_;
  bool bigEndian_;
};

}  // namespace

std::string shiftStampsText(const SubtitleFormat& format, std::string_view content, const StampMove& move) {
  TextSink sink(content);
  format.shiftStamps(content, move, sink);
  return std::move(sink.out);
}

std::string shiftStampsUtf16(const SubtitleFormat& format, std::string_view units, bool bigEndian,
                             const StampMove& move, std::string_view prefix) {
  // One byte a unit: ASCII as itself, anything else as a byte no stamp holds.
  const size_t count = units.size() / 2;
  std::unique_ptr<char[]> ascii(new char[count + 1]);
  prefault(ascii.get(), count + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(units.data());
  const size_t hiAt = bigEndian ? 0 : 1, loAt = 1 - hiAt;
  for (size_t k = 0; k < count; ++k) {
    const unsigned char hi = p[2 * k + hiAt], lo = p[2 * k + loAt];
    ascii[k] = static_cast<char>(hi == 0 && lo < 0x80 ? lo : 0x80);
  }
  Utf16Sink sink(prefix, units, bigEndian);
  format.shiftStamps(std::string_view(ascii.get(), count), move, sink);
  sink.out.append(units.substr(2 * count));  // a cut last unit stays as it was
  return std::move(sink.out);
}

}  // namespace subcue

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
  // The stamps are rewritten in the bytes as they are where ASCII stays ASCII, and in
  // the code units of UTF-16, so the copy keeps its encoding and BOM byte for byte;
  // UTF-32 is decoded, shifted and encoded back.
  const std::string_view bytes = file.view();
  std::string encoding = choice.empty() ? std::string() : charset::canonicalName(choice);
  if (encoding.empty()) {
    const charset::Bom bom = charset::bomOf(bytes);
    encoding = bom.size > 0 ? std::string(bom.encoding) : charset::detect(bytes);
  }
  if (encoding.empty() || charset::asciiCompatible(encoding)) {
    if (!ready(&reason)) return fail(reason);
    moved = subcue::shiftStampsText(*format, bytes, move);
    return true;
  }
  if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
    const charset::Bom bom = charset::bomOf(bytes);
    const size_t bomSize = bom.encoding == encoding ? bom.size : 0;
    if (!ready(&reason)) return fail(reason);
    moved = subcue::shiftStampsUtf16(*format, bytes.substr(bomSize), encoding == "UTF-16BE", move,
                                     bytes.substr(0, bomSize));
    return true;
  }
  charset::Decoded decoded;
  if (!charset::decode(bytes, encoding, decoded, &reason)) return fail("读取失败: " + reason);
  if (!ready(&reason)) return fail(reason);
  if (!charset::fromUtf8(subcue::shiftStampsText(*format, decoded.text, move), encoding, moved, &reason)) {
    return fail("写入失败: " + reason);
  }
  moved.insert(0, bytes.substr(0, decoded.bomSize));
  return true;
}

// Replaces target, or, when written is given, writes beside what stands there.
bool writeOut(const FileWriter& files, const std::string& target, const std::string& text, std::string* written,
              std::string* error) {
  std::string reason;
  if (written == nullptr ? files.write(target, text, &reason) : platform::writeNewFile(files, target, text, written, &reason)) {
    return true;
  }
  if (error != nullptr) *error = "写入失败: " + reason;
  return false;
}

// Writes the shifted copy into outputDir.
bool shiftFile(const FileWriter& files, const std::string& path, const std::string& outputDir, double offsetSeconds,
               const std::string& choice, std::string* planned, std::string* written, std::string* error) {
  std::string shifted;
  auto makeFolder = [&](std::string* why) {
    if (makeDirs(outputDir)) return true;
    *why = "创建目录失败";
    return false;
  };
  if (!movedText(path, offsetSeconds, choice, shifted, error, makeFolder)) return false;
  *planned = joinPath(outputDir, shiftedFileName(path, offsetSeconds));
  return writeOut(files, *planned, shifted, written, error);
}

}  // namespace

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

bool writeMovedSubtitle(const FileWriter& files, const std::string& path, const std::string& targetPath,
                        const StampMove& move, const std::string& encoding, std::string* error) {
  std::string moved;
  if (!movedText(path, move, encoding, moved, error, [](std::string*) { return true; })) return false;
  return writeOut(files, targetPath, moved, nullptr, error);
}

bool writeMovedSubtitleAside(const FileWriter& files, const std::string& path, const std::string& targetPath,
                             const StampMove& move, const std::string& encoding, std::string* written,
                             std::string* error) {
  std::string moved, ignored;
  if (!movedText(path, move, encoding, moved, error, [](std::string*) { return true; })) return false;
  return writeOut(files, targetPath, moved, written != nullptr ? written : &ignored, error);
}

bool ShiftSubtitleFile(App& app, const std::string& path, const std::string& outputDir, double offsetSeconds,
                       const std::string& encoding) {
  if (path.empty()) {
    app.log("error", "请先选择字幕文件");
    return false;
  }
  std::string planned, written, error;
  if (!shiftFile(app.fileWriter(), path, outputDir, offsetSeconds, encoding, &planned, &written, &error)) {
    app.log("error", error);
    return false;
  }
  logWrittenName(app, "ok", "偏移完成 → ", planned, written);
  return true;
}

}  // namespace corvane
