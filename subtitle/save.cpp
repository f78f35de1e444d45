#include "app/listing.h"
#include "subtitle/editsave.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"

namespace corvane {

namespace subcue {

bool writeCues(const FileWriter& files, const std::string& sourcePath, const std::string& targetPath,
               const CueSource& cues, std::string* error, std::string_view encoding, std::string* note) {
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
  std::string reason, content;
  // Cues from a file go back into it: what was not edited stays byte for byte.
  // A format written afresh needs no source; one written over its source does.
  if (sourcePath.empty() || !cuesOverSource(sourcePath, encoding, cues, content, note, &reason)) {
    if (format.writesOverSource) return fail("读取原始文件失败: " + reason);
    content = format.write({}, cues);
  }
  if (!files.write(targetPath, content, &reason)) return fail("保存失败: " + reason);
  return true;
}

namespace {

bool save(App& app, const std::string& sourcePath, const std::string& targetPath, const CueSource& cues,
          std::string_view encoding) {
  std::string error, note;
  if (!writeCues(app.fileWriter(), sourcePath, targetPath, cues, &error, encoding, &note)) {
    app.log("error", error);
    return false;
  }
  if (!note.empty()) app.log("warn", note);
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
