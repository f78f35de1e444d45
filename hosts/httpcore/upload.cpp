/*
 * Receives subtitle and font files from a multipart request and stores them in one folder without
 * replacing what is there. Gateway::upload reads the parts in order, has the backend judge the
 * folder when the first file part arrives, and feeds the data to an UploadWriter. The writer puts
 * each file under a temporary name and gives it its final name in finish, which start and answers
 * call for the file before. A file that fails gets an error in the answer list and does not stop
 * the others, whereas a refused folder ends the request.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/httpcore/gateway.h"

namespace corvane::httpcore {

namespace {

using nlohmann::json;

// Takes what follows the last dot: "A.en.SRT" gives "srt", while a name without a dot or ending in
// one gives an empty string.
std::string lowerExt(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The name with " (N)" before its extension.
std::string numbered(const std::string& name, int n) {
  if (n <= 1) return name;
  size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".srt" becomes ".srt (2)", while "a.ass" becomes "a
  // (2).ass".
  if (dot == std::string::npos || dot == 0) return name + " (" + std::to_string(n) + ")";
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

// One request's files, written aside in the folder and renamed to a free name.
class UploadWriter {
 public:
  // Takes over the descriptor; the destructor closes it, after abandon, which still needs it to
  // remove a temporary file.
  explicit UploadWriter(int dir) : dir_(dir) {}
  ~UploadWriter() {
    abandon();
    if (dir_ >= 0) ::close(dir_);
  }

  void start(const std::string& given) {
    finish();
    name_ = cleanUploadName(given);
    error_.clear();
    size_ = 0;
    // Refused files count too. After a refusal fd_ stays -1, so write drops the file's data and
    // the next part can still be handled.
    if (++count_ > kUploadFiles) return fail("一次最多上传 " + std::to_string(kUploadFiles) + " 个文件");
    if (name_.empty()) return fail("文件名无效");
    switch (uploadKind(name_)) {
      case UploadKind::Subtitle:
      case UploadKind::Font: break;
      case UploadKind::Video: return fail("视频不通过网页上传，请先把视频放到服务器上");
      case UploadKind::Other: return fail("只能上传字幕和字体文件");
    }
    // The temporary file lies in the target folder itself, so the final rename stays within one
    // file system.
    temp_ = ".corvane-upload-" + randomHex(8);
    fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return fail(std::string("无法写入：") + std::strerror(errno));
  }

  void write(const char* data, size_t len) {
    if (fd_ < 0) return;
    size_ += len;
    // Checked before writing, so the file on disk never grows past the limit; the shift by 20
    // turns bytes into MB for the message.
    if (size_ > kUploadFileBytes) {
      abandon();
      return fail("文件超过 " + std::to_string(kUploadFileBytes >> 20) + " MB");
    }
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first, because the close and unlink in abandon may overwrite errno.
        const std::string why = std::strerror(errno);
        abandon();
        return fail("无法写入：" + why);
      }
      data += n;
      len -= static_cast<size_t>(n);
    }
  }

  // Ends the file begun last; its answer joins the list.
  void finish() {
    // Nothing was begun, or the last file has been answered already; this makes repeated calls
    // harmless.
    if (name_.empty() && error_.empty()) return;
    // The data is flushed before the rename, so the final name is not given to contents the disk
    // has yet to take.
    if (fd_ >= 0) {
      if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        const std::string why = std::strerror(errno);
        abandon();
        fail("无法写入：" + why);
      }
      fd_ = -1;
    }
    std::string saved;
    if (error_.empty()) {
      // Never over an existing file: the kernel refuses to replace.
      for (int n = 1; n <= 1000 && saved.empty(); ++n) {
        // Tries "a.ass", then "a (2).ass" and so on up to "a (1000).ass". Only a name already
        // taken moves on to the next; any other error would recur, so it ends the search.
        const std::string candidate = numbered(name_, n);
        if (::renameat2(dir_, temp_.c_str(), dir_, candidate.c_str(), RENAME_NOREPLACE) == 0) {
          saved = candidate;
        } else if (errno == EINVAL || errno == ENOSYS) {
          // A file system without that rename: a hard link refuses to replace as well.
          if (::linkat(dir_, temp_.c_str(), dir_, candidate.c_str(), 0) == 0) {
            ::unlinkat(dir_, temp_.c_str(), 0);
            saved = candidate;
          } else if (errno != EEXIST) {
            break;
          }
        } else if (errno != EEXIST) {
          break;
        }
      }
      if (saved.empty()) {
        error_ = std::string("无法保存：") + std::strerror(errno);
        ::unlinkat(dir_, temp_.c_str(), 0);
      }
      temp_.clear();
    }
    // On success the name is the one really used, which may carry a number; otherwise it is the
    // cleaned name, with the reason in "error".
    answers_.push_back(json{{"name", error_.empty() ? saved : name_}, {"error", error_}});
    name_.clear();
    error_.clear();
  }

  json answers() {
    finish();
    return answers_;
  }

 private:
  // Only records the reason, and finish then skips the rename. A caller with a file open must run
  // abandon first, or the temporary file would stay behind. The "?" gives the answer a name when
  // cleaning left none.
  void fail(const std::string& why) {
    error_ = why;
    if (name_.empty()) name_ = "?";
  }
  // Resets both fields, so a second call, such as the destructor's, does nothing.
  void abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
  }

  int dir_;
  int fd_ = -1;
  size_t count_ = 0;
  uint64_t size_ = 0;
  std::string name_, temp_, error_;
  json answers_ = json::array();
};

}  // namespace

std::string cleanUploadName(std::string_view name) {
  // Browsers send the bare name; some send a path: only its last part counts.
  size_t cut = name.find_last_of("/\\");
  // "subs\\a.srt" and "subs/a.srt" both become "a.srt"; a name ending in a separator becomes empty
  // and is refused.
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  std::string out;
  // Works byte by byte but keeps everything from 0x80 up, so UTF-8 names survive. Trimming comes
  // afterwards, since dropping a control character can expose a space or dot at either end.
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (out.empty() || out == "." || out == "..") return {};
  // Counted in bytes. Linux file systems commonly allow 255, and the longest suffix, " (1000)",
  // adds 7 to reach 247.
  if (out.size() > 240) return {};
  return out;
}

UploadKind uploadKind(std::string_view name) {
  static const char* const subtitles[] = {"srt", "ass", "ssa", "vtt", "sub", "idx", "sup", "lrc", "txt"};
  static const char* const fonts[] = {"ttf", "otf", "ttc", "otc", "woff", "woff2"};
  static const char* const videos[] = {"mkv", "mp4", "avi", "mov", "wmv", "flv", "webm", "m4v", "ts", "m2ts",
                                       "mpg", "mpeg", "rmvb", "rm", "3gp", "vob", "ogv"};
  // Only the last extension decides, never the contents. Videos are told apart from other refused
  // files just so that the message can say what to do instead.
  const std::string ext = lowerExt(name);
  for (const char* e : subtitles)
    if (ext == e) return UploadKind::Subtitle;
  for (const char* e : fonts)
    if (ext == e) return UploadKind::Font;
  for (const char* e : videos)
    if (ext == e) return UploadKind::Video;
  return UploadKind::Other;
}

void Gateway::upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  // Comes before any of the body is read; on refusal the answer is already in res.
  auto auth = authenticate(req, res, Need::SessionAndCsrf);
  if (!auth) return;
  if (!req.is_multipart_form_data()) {
    answerRefusal(res, 400, "需要 multipart/form-data");
    return;
  }
  enum class Part { None, Folder, File, Skip };
  // The reader announces a part's header and then delivers its data in one or more pieces, so the
  // kind of part must be remembered between the two callbacks.
  Part part = Part::None;
  std::string folder;
  std::string refusal;
  std::unique_ptr<UploadWriter> writer;
  const bool read = reader(
      [&](const httplib::MultipartFormData& header) {
        if (header.name == "folder") {
          // Once the first file has fixed the folder, a later folder field is ignored; clients
          // have to send it before the files.
          part = writer ? Part::Skip : Part::Folder;
          return true;
        }
        if (header.name != "file") {
          part = Part::Skip;
          return true;
        }
        if (!writer && refusal.empty()) {
          auto resolved = backend_.uploadFolder(folder, auth->caller, &refusal);
          if (resolved) {
            // The folder is opened once and each file is created relative to this descriptor, so
            // renaming the folder midway does not split the upload. A symbolic link as the last
            // component is refused.
            const int dir = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (dir < 0)
              refusal = std::string("无法打开文件夹：") + std::strerror(errno);
            else
              writer = std::make_unique<UploadWriter>(dir);
          }
        }
        if (!writer) return false;  // the folder is refused: nothing more is read
        writer->start(header.filename);
        part = Part::File;
        return true;
      },
      [&](const char* data, size_t len) {
        if (part == Part::Folder) {
          // Bounds the memory a folder field can take; returning false stops the reader, and the
          // request ends in the 400 below.
          if (folder.size() + len > 4096) return false;
          folder.append(data, len);
        } else if (part == Part::File) {
          writer->write(data, len);
        }
        return true;
      });
  // Tested before read, because a refused folder also makes the reader fail and would otherwise
  // get the vaguer message.
  if (!refusal.empty()) {
    answerRefusal(res, 403, refusal);
    return;
  }
  if (!writer) {
    answerRefusal(res, 400, read ? "没有要上传的文件" : "上传内容无效");
    return;
  }
  json answers = writer->answers();
  if (!read) {
    answerRefusal(res, 400, "上传内容无效");
    return;
  }
  res.status = 200;
  // File names may hold bytes that are not valid UTF-8, on which dump throws by default; the
  // replace handler substitutes them. The status is 200 even if single files failed, so clients
  // must look at each "error".
  res.set_content(answers.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

}  // namespace corvane::httpcore
