#include "sync/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <memory>

#include "app/runner.h"
#include "base/files.h"
#include "base/paths.h"
#include "sync/speech.h"

namespace corvane::sync {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input openInput(const std::string& video, std::string* error) {
  // The library would write its complaints to our standard error.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  // A FIFO or device would hold the open forever.
  if (!checkRegularFile(video, error)) return nullptr;
  AVFormatContext* ctx = nullptr;
  // "file:" keeps a name such as "a:b.mkv" from being read as a protocol.
  const std::string url = mediaFileUrl(video);
  int rc = avformat_open_input(&ctx, url.c_str(), nullptr, nullptr);
  if (rc < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    if (error != nullptr) *error = text;
    return nullptr;
  }
  Input input(ctx);
  // Containers with a header (MKV, MP4) name every codec already; others are probed.
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_id == AV_CODEC_ID_NONE) {
      avformat_find_stream_info(ctx, nullptr);
      break;
    }
  }
  return input;
}

bool isTextSubtitle(const AVCodecParameters* par) {
  if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) return false;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
  return desc != nullptr && (desc->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// mov_text marks the time between cues with samples that hold no text.
bool emptyCue(const AVCodecParameters* par, const AVPacket* pkt) {
  if (pkt->size <= 0) return true;
  if (par->codec_id == AV_CODEC_ID_MOV_TEXT) return pkt->size < 2 || (pkt->data[0] == 0 && pkt->data[1] == 0);
  return false;
}

}  // namespace

bool readVideoStreams(const std::string& video, VideoStreams& out, std::string* error) {
  Input input = openInput(video, error);
  if (!input) return false;
  out = {};
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out.audio.push_back(static_cast<int>(i));
      if (out.defaultAudio < 0 && (st->disposition & AV_DISPOSITION_DEFAULT) != 0) out.defaultAudio = static_cast<int>(i);
    } else if (isTextSubtitle(st->codecpar)) {
      out.textSubtitles.push_back(static_cast<int>(i));
    }
  }
  if (out.defaultAudio < 0 && !out.audio.empty()) out.defaultAudio = out.audio.front();
  return true;
}

bool readTrackCues(const std::string& video, int streamIndex, std::vector<Interval>& out, std::string* error) {
  Input input = openInput(video, error);
  if (!input) return false;
  if (streamIndex < 0 || static_cast<unsigned>(streamIndex) >= input->nb_streams) {
    if (error != nullptr) *error = "no such stream";
    return false;
  }
  // Only this track's packets are wanted: the demuxer skips the others' data.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    input->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  const AVStream* st = input->streams[streamIndex];
  const double base = av_q2d(st->time_base);
  AVPacket* pkt = av_packet_alloc();
  out.clear();
  while (av_read_frame(input.get(), pkt) >= 0) {
    if (pkt->stream_index == streamIndex && pkt->pts != AV_NOPTS_VALUE && !emptyCue(st->codecpar, pkt)) {
      const double start = static_cast<double>(pkt->pts) * base;
      const double length = pkt->duration > 0 ? static_cast<double>(pkt->duration) * base : 2.0;
      out.push_back({start, start + length});
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return true;
}

platform::Command buildSpeechDecodeCmd(const std::string& video, int streamIndex) {
  return {"ffmpeg",
          {"-y", "-nostdin", "-hide_banner", "-v", "error", "-i", mediaPathArg(video), "-map", "0:" + std::to_string(streamIndex),
           "-vn", "-sn", "-dn", "-ac", "1", "-ar", std::to_string(kSampleRate), "-f", "s16le",
           // Whole buffers rather than one write per audio frame: the pipe then wakes
           // the reader a few thousand times an episode instead of some hundred thousand.
           "-flush_packets", "0", "pipe:1"},
          {}};
}

bool decodeSpeechFrames(const std::string& video, int streamIndex, const std::function<bool()>& stop,
                        std::vector<uint8_t>& frames, std::string* error) {
  SpeechDetector detector;
  // Samples may arrive split between reads.
  char carry = 0;
  bool carrying = false;
  std::vector<int16_t> samples;
  auto take = [&](const char* data, size_t size) {
    samples.clear();
    size_t at = 0;
    if (carrying && size > 0) {
      int16_t s;
      const char both[2] = {carry, data[0]};
      std::memcpy(&s, both, 2);
      samples.push_back(s);
      at = 1;
      carrying = false;
    }
    const size_t whole = (size - at) / 2;
    const size_t start = samples.size();
    samples.resize(start + whole);
    std::memcpy(samples.data() + start, data + at, whole * 2);
    if (at + whole * 2 < size) {
      carry = data[size - 1];
      carrying = true;
    }
    detector.feed(samples.data(), samples.size());
  };
  RunOutput run = runStreamed(buildSpeechDecodeCmd(video, streamIndex), take, stop);
  if (!run.ok()) {
    if (error != nullptr) *error = run.error;
    return false;
  }
  detector.finish();
  frames = detector.frames();
  return true;
}

}  // namespace corvane::sync
