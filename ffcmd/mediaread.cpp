#include "ffcmd/mediaread.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>
#include <mutex>
#include <vector>

#include "base/paths.h"
#include "platform/filesystem.h"

namespace corvane {

std::optional<double> MediaFacts::soundEndOf(int audioPosition) const {
  if (audioPosition < 0 || audioPosition >= static_cast<int>(soundEnds.size())) return std::nullopt;
  double end = soundEnds[static_cast<size_t>(audioPosition)];
  if (end < 0) return std::nullopt;
  return end;
}

namespace {

struct InputCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

std::string avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool isPicture(const AVStream* st) {
  return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

bool isSound(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// "HH:MM:SS.nnnnnnnnn", as muxers write a stream's length into its tags.
std::optional<double> durationTag(const AVStream* st) {
  const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
  if (tag == nullptr) return std::nullopt;
  int h = 0;
  int m = 0;
  double s = 0;
  if (std::sscanf(tag->value, "%d:%d:%lf", &h, &m, &s) != 3 || h < 0 || m < 0 || s < 0) return std::nullopt;
  return h * 3600.0 + m * 60.0 + s;
}

// Stream ends measured from the container's start, so a source whose timestamps do
// not start at zero compares with an output whose timestamps do.
double containerStart(const AVFormatContext* ctx) {
  return ctx->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ctx->start_time) / AV_TIME_BASE;
}

std::optional<double> headerEnd(const AVFormatContext* ctx, const AVStream* st) {
  const double start = st->start_time == AV_NOPTS_VALUE ? containerStart(ctx) : st->start_time * av_q2d(st->time_base);
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    return start - containerStart(ctx) + st->duration * av_q2d(st->time_base);
  }
  if (auto tagged = durationTag(st)) return start - containerStart(ctx) + *tagged;
  return std::nullopt;
}

Input openInput(const std::string& path, int* rc) {
  AVFormatContext* raw = nullptr;
  *rc = avformat_open_input(&raw, mediaFileUrl(path).c_str(), nullptr, nullptr);
  return Input(*rc < 0 ? nullptr : raw);
}

bool startsWith(const char* name, std::string_view prefix) {
  return name != nullptr && std::string_view(name).substr(0, prefix.size()) == prefix;
}

// Matroska indexes only the clusters that hold a keyframe (and a subtitle), and its
// seek reads on to the next keyframe when the one found is the last: a keyframe ten
// seconds before the target would be read twice. Any stream's index entry names a
// cluster start, so the latest one before the target, on whichever stream, is used.
bool seekMatroskaBefore(AVFormatContext* ctx, int64_t ts) {
  // The cues are read at the first seek.
  if (avformat_seek_file(ctx, -1, INT64_MIN, 0, 0, 0) < 0) return false;
  int best = -1;
  int64_t bestPos = -1;
  int64_t bestTs = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const int64_t target = av_rescale_q(ts, AV_TIME_BASE_Q, st->time_base);
    const int count = avformat_index_get_entries_count(st);
    // The last entry would send the demuxer reading ahead.
    for (int k = 0; k + 1 < count; ++k) {
      const AVIndexEntry* e = avformat_index_get_entry(st, k);
      if (e == nullptr || e->timestamp > target) break;
      if (e->pos > bestPos) {
        best = static_cast<int>(i);
        bestPos = e->pos;
        bestTs = e->timestamp;
      }
    }
  }
  return best >= 0 && avformat_seek_file(ctx, best, INT64_MIN, bestTs, bestTs, 0) >= 0;
}

// Puts the read at or before `ts` (in AV_TIME_BASE) for every stream. A packet before
// the target matters only for a stream that ends before it, and such a stream fails
// the caller's check whether or not its last packet is seen.
bool seekBefore(AVFormatContext* ctx, int64_t ts) {
  // MP4 indexes every sample: each stream starts at its own sample before the target.
  if (startsWith(ctx->iformat->name, "mov,") &&
      avformat_seek_file(ctx, -1, INT64_MIN, ts, ts, AVSEEK_FLAG_ANY) >= 0) {
    return true;
  }
  if (startsWith(ctx->iformat->name, "matroska") && seekMatroskaBefore(ctx, ts)) return true;
  return avformat_seek_file(ctx, -1, INT64_MIN, ts, ts, 0) >= 0 ||
         av_seek_frame(ctx, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

// The end of the last packet of each stream from `from` seconds on (-1 where none),
// read through the caller's freshly opened `ctx` or, without one, a context of its
// own, so that every read starts from a known place. `origin` is the container's
// start as the first read of the file found it.
std::vector<double> packetEnds(const std::string& path, Input ctx, size_t streams, double from, double origin) {
  std::vector<double> ends(streams, -1.0);
  int rc = 0;
  if (!ctx) ctx = openInput(path, &rc);
  if (!ctx) return ends;
  if (from > 0) {
    const int64_t ts = static_cast<int64_t>((from + origin) * AV_TIME_BASE);
    if (!seekBefore(ctx.get(), ts)) {
      // Where the index cannot reach, the whole file is read: slower, still right.
      ctx = openInput(path, &rc);
      if (!ctx) return ends;
    }
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return ends;
  while (av_read_frame(ctx.get(), packet.get()) >= 0) {
    const unsigned index = static_cast<unsigned>(packet->stream_index);
    // A container may find streams as it reads; only those the caller knows count.
    if (index < ends.size() && index < ctx->nb_streams) {
      const AVStream* st = ctx->streams[index];
      int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (t != AV_NOPTS_VALUE) {
        double end = (t + std::max<int64_t>(packet->duration, 0)) * av_q2d(st->time_base) - origin;
        ends[index] = std::max(ends[index], end);
      }
    }
    av_packet_unref(packet.get());
  }
  return ends;
}

void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

std::optional<MediaFacts> readMediaFacts(const std::string& path, const MediaReadOptions& options,
                                         std::string* error) {
  quietLibrary();
  // A pipe or a device would keep the read waiting for a writer that never comes.
  if (!platform::fileStatus(path).regular()) {
    if (error != nullptr) *error = platform::fileStatus(path).exists() ? "不是普通文件" : std::strerror(errno);
    return std::nullopt;
  }
  int rc = 0;
  Input ctx = openInput(path, &rc);
  if (!ctx) {
    if (error != nullptr) *error = avErrorText(rc);
    return std::nullopt;
  }
  // The stream headers of the usual containers say all that is asked here; only a
  // container that leaves kinds or the duration open is probed further.
  bool open = ctx->duration == AV_NOPTS_VALUE;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_UNKNOWN) open = true;
  }
  if (open && (rc = avformat_find_stream_info(ctx.get(), nullptr)) < 0) {
    if (error != nullptr) *error = avErrorText(rc);
    return std::nullopt;
  }

  MediaFacts facts;
  facts.duration = ctx->duration == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ctx->duration) / AV_TIME_BASE;
  int firstPicture = -1;
  std::vector<int> sounds;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    switch (st->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (!isPicture(st)) break;
        if (firstPicture < 0) firstPicture = static_cast<int>(i);
        facts.videoStreams++;
        break;
      case AVMEDIA_TYPE_AUDIO:
        sounds.push_back(static_cast<int>(i));
        facts.audioStreams++;
        break;
      case AVMEDIA_TYPE_SUBTITLE: facts.subtitleStreams++; break;
      case AVMEDIA_TYPE_ATTACHMENT: facts.attachments++; break;
      default: break;
    }
  }

  std::vector<double> ends(ctx->nb_streams, -1.0);
  if (options.tailFrom >= 0) {
    const size_t streams = ctx->nb_streams;
    const double origin = containerStart(ctx.get());
    ends = packetEnds(path, std::move(ctx), streams, options.tailFrom, origin);
  } else {
    bool missing = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      if (!isPicture(ctx->streams[i]) && !isSound(ctx->streams[i])) continue;
      if (auto end = headerEnd(ctx.get(), ctx->streams[i])) {
        ends[i] = *end;
      } else {
        missing = true;
      }
    }
    // No length in the headers: the last part of the file, then more of it, until
    // every picture and sound stream has shown a packet.
    for (double window : {15.0, 120.0, 900.0, -1.0}) {
      if (!missing) break;
      const double from = window < 0 || facts.duration <= window ? 0.0 : facts.duration - window;
      auto read = packetEnds(path, nullptr, ctx->nb_streams, from, containerStart(ctx.get()));
      missing = false;
      for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (!isPicture(ctx->streams[i]) && !isSound(ctx->streams[i])) continue;
        if (ends[i] < 0) ends[i] = read[i];
        if (ends[i] < 0) missing = true;
      }
      if (from == 0.0) break;
    }
  }

  if (firstPicture >= 0 && ends[static_cast<size_t>(firstPicture)] >= 0) {
    facts.pictureEnd = ends[static_cast<size_t>(firstPicture)];
  }
  for (int s : sounds) {
    const double end = ends[static_cast<size_t>(s)];
    facts.soundEnds.push_back(end);
    if (end >= 0 && (!facts.soundEnd || end > *facts.soundEnd)) facts.soundEnd = end;
  }
  return facts;
}

}  // namespace corvane
