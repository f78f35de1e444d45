#include "subtitle/utf8copy.h"

#include <glib.h>

#include <algorithm>

#include "app/listing.h"
#include "base/charset.h"
#include "platform/filesystem.h"
#include "subtitle/filebytes.h"
#include "subtitle/format.h"
#include "subtitle/readwrite.h"

namespace corvane {

Utf8SubtitleCopies::~Utf8SubtitleCopies() { clear(); }

void Utf8SubtitleCopies::clear() {
  for (const auto& path : made_) platform::removeFile(path);
  made_.clear();
  if (!folder_.empty()) platform::removeFolder(folder_);
  folder_.clear();
  paths_.clear();
}

bool Utf8SubtitleCopies::writeCopy(const std::string& subtitle, std::string_view text, std::string& copy,
                                   std::string* error) {
  if (folder_.empty()) {
    GError* gerror = nullptr;
    gchar* made = g_dir_make_tmp("corvane-sub-XXXXXX", &gerror);
    if (made == nullptr) {
      std::string why = gerror != nullptr ? gerror->message : "temporary folder";
      g_clear_error(&gerror);
      *error = "无法创建临时目录: " + why;
      return false;
    }
    folder_ = made;
    g_free(made);
  }
  // The same file name: the subtitle filter's argument and the format ffmpeg
  // guesses from the extension stay as they were.
  copy = joinPath(folder_, baseName(subtitle));
  if (std::find(made_.begin(), made_.end(), copy) == made_.end()) made_.push_back(copy);
  std::string reason;
  if (!writeWholeFile(copy, text, &reason)) {
    *error = "无法写入临时字幕: " + reason;
    return false;
  }
  return true;
}

bool Utf8SubtitleCopies::retime(size_t i, const StampMove& move, std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (i >= paths_.size()) return fail("no such subtitle");
  const std::string path = paths_[i];
  const SubtitleFormat* format = subtitleFormatOfPath(path);
  if (format == nullptr || format->shiftStamps == nullptr) return fail("仅支持 SRT / ASS 格式");
  // What ffmpeg is handed is UTF-8 already: the file itself, or the copy made of it.
  subcue::DecodedFile file;
  std::string reason;
  if (!subcue::readDecoded(path, "UTF-8", file, &reason)) return fail(baseName(path) + ": " + reason);
  std::string copy;
  if (!writeCopy(path, subcue::shiftStampsText(*format, file.text, move), copy, &reason)) return fail(reason);
  paths_[i] = copy;
  return true;
}

bool Utf8SubtitleCopies::prepare(const std::vector<std::string>& subtitles, std::string_view encoding,
                                 std::string* error) {
  clear();
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    clear();
    return false;
  };
  for (const auto& subtitle : subtitles) {
    // Formats the tools do not read (a VobSub .sub is binary) go to ffmpeg as they are.
    if (subtitleFormatOfPath(subtitle) == nullptr) {
      paths_.push_back(subtitle);
      continue;
    }
    subcue::DecodedFile file;
    std::string reason;
    if (!subcue::readDecoded(subtitle, encoding, file, &reason)) return fail(baseName(subtitle) + ": " + reason);
    // UTF-8 with stray bytes goes over as a clean copy too: ffmpeg would refuse or
    // carry the broken bytes into the output.
    if (charset::isUtf8(file.encoding) && file.replacedNote.empty()) {
      paths_.push_back(subtitle);
      continue;
    }
    std::string copy;
    if (!writeCopy(subtitle, file.text, copy, &reason)) return fail(reason);
    paths_.push_back(copy);
  }
  return true;
}

}  // namespace corvane
