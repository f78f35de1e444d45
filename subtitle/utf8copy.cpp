#include "subtitle/utf8copy.h"

#include <glib.h>
#include <unistd.h>

#include "app/listing.h"
#include "base/charset.h"
#include "subtitle/filebytes.h"
#include "subtitle/format.h"

namespace corvane {

Utf8SubtitleCopies::~Utf8SubtitleCopies() { clear(); }

void Utf8SubtitleCopies::clear() {
  for (const auto& path : made_) ::unlink(path.c_str());
  made_.clear();
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  folder_.clear();
  paths_.clear();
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
    if (folder_.empty()) {
      GError* gerror = nullptr;
      gchar* made = g_dir_make_tmp("corvane-sub-XXXXXX", &gerror);
      if (made == nullptr) {
        std::string why = gerror != nullptr ? gerror->message : "temporary folder";
        g_clear_error(&gerror);
        return fail("无法创建临时目录: " + why);
      }
      folder_ = made;
      g_free(made);
    }
    // The same file name: the subtitle filter's argument and the format ffmpeg
    // guesses from the extension stay as they were.
    const std::string copy = joinPath(folder_, baseName(subtitle));
    made_.push_back(copy);
    if (!writeWholeFile(copy, file.text, &reason)) return fail("无法写入临时字幕: " + reason);
    paths_.push_back(copy);
  }
  return true;
}

}  // namespace corvane
