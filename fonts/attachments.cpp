extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <mutex>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fonts/library.h"

// The source's attachments are read in-process: the container's header holds them
// whole, so one open gives every font without starting ffmpeg or writing a file, and
// tells how many attachment streams a kept-subtitles mux carries over.
namespace corvane::fontlib {

namespace {

bool mayCarryAttachments(const std::string& video) {
  const std::string ext = toLowerAscii(extensionOf(video));
  return ext == ".mkv" || ext == ".mka" || ext == ".mks" || ext == ".webm";
}

std::string tag(const AVStream* stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream->metadata, key, nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

}  // namespace

VideoFonts readVideoFonts(const std::string& video) {
  VideoFonts out;
  // A FIFO or device named like a video would block the open or feed it forever.
  if (!mayCarryAttachments(video) || !checkRegularFile(video)) return out;
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, mediaFileUrl(video).c_str(), nullptr, nullptr) < 0) return out;
  for (unsigned int i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) continue;
    ++out.attachmentStreams;
    const uint8_t* data = stream->codecpar->extradata;
    const size_t size = stream->codecpar->extradata_size > 0 ? static_cast<size_t>(stream->codecpar->extradata_size) : 0;
    if (data == nullptr || size < 4) continue;
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    std::vector<Face> faces = scanFontData(bytes->data(), bytes->size(), static_cast<int64_t>(size));
    if (faces.empty()) continue;
    Attachment attachment{tag(stream, "filename"), fontMimeType(std::string_view(*bytes).substr(0, 4)), bytes};
    for (auto& face : faces) {
      face.source = Source::Attachment;
      face.file = video;
      face.bytes = bytes;
      face.attachmentName = attachment.name;
      out.faces.push_back(std::move(face));
    }
    out.fonts.push_back(std::move(attachment));
  }
  avformat_close_input(&context);
  return out;
}

}  // namespace corvane::fontlib
