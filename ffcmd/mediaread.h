#pragma once

#include <optional>
#include <string>
#include <vector>

// Reading a media file's streams and where its picture and sound really end, in
// process through the demuxer library: no prober to start, which costs more than
// the read itself.
namespace corvane {

struct MediaFacts {
  int videoStreams = 0;  // picture streams; cover pictures not counted
  int audioStreams = 0;
  int subtitleStreams = 0;
  int attachments = 0;
  // The container's duration (seconds, 0 when unknown). It covers every stream,
  // subtitles included, so it says nothing about the picture.
  double duration = 0;
  // Where the first picture stream and the latest-ending sound stream end (seconds):
  // the end of their last packet. Unknown when no packet of theirs was found.
  std::optional<double> pictureEnd;
  std::optional<double> soundEnd;
  // The end of one sound stream picked by its position among the sound streams.
  std::optional<double> soundEndOf(int audioPosition) const;
  std::vector<double> soundEnds;  // per sound stream, in stream order; < 0 when unknown
};

struct MediaReadOptions {
  // Where the packet read starts (seconds); the ends are taken from the packets
  // from there on. Negative: from the stream headers when they say, else from
  // a read of the file's last part.
  double tailFrom = -1;
};

// Nothing, with the demuxer's reason in *error, when the file cannot be opened.
std::optional<MediaFacts> readMediaFacts(const std::string& path, const MediaReadOptions& options,
                                         std::string* error);

}  // namespace corvane
