#include "app/listing.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace subcue {

bool writeCues(const FileWriter& files, const std::string& sourcePath, const std::string& targetPath,
               const CueSource& cues, std::string* error, std::string_view encoding) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (cues.size() == 0) return fail("字幕内容为空");
  // A bare file name is written to the current folder.
  const std::string parent = dirName(targetPath);
  const std::string folder = parent.empty() ? std::string(".") : parent;
  if (!makeDirs(folder)) return fail("创建目录失败");
  const SubtitleFormat& format = subtitleFormatOfCue(cues[0].format);
  std::string reason;
  // The source is decoded as it was loaded: its other lines must not be written back
  // as bytes of another encoding inside a UTF-8 file.
  DecodedFile source;
  if (format.writesOverSource && !readDecoded(sourcePath, encoding, source, &reason)) {
    return fail("读取原始文件失败: " + reason);
  }
  std::string content = format.write(source.text, cues);
  // A UTF-8 source keeps its BOM: a player that reads UTF-8 only after one still does.
  if (source.bomSize > 0 && source.encoding == "UTF-8") content.insert(0, "\xEF\xBB\xBF");
  if (!files.write(targetPath, content, &reason)) return fail("保存失败: " + reason);
  return true;
}

namespace {

bool save(App& app, const std::string& sourcePath, const std::string& targetPath, const CueSource& cues,
          std::string_view encoding) {
  std::string error;
  if (!writeCues(app.fileWriter(), sourcePath, targetPath, cues, &error, encoding)) {
    app.log("error", error);
    return false;
  }
  app.log("ok", "字幕已保存 → " + baseName(targetPath));
  return true;
}

}  // namespace

bool saveEntryList(App& app, const std::string& sourcePath, const std::string& targetPath, const EntryList& list,
                   std::string_view encoding) {
  return save(app, sourcePath, targetPath, CueSource(list), encoding);
}

}  // namespace subcue

bool SaveSubtitle(App& app, const std::string& sourcePath, const std::string& targetPath,
                  const std::vector<SubtitleEntry>& entries, const std::string& encoding) {
  return subcue::save(app, sourcePath, targetPath, subcue::CueSource(entries), encoding);
}

}  // namespace corvane
