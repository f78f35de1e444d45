#pragma once

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/fonts.h"

// The faces fonts are looked for in, and how one is chosen for a family, a weight and
// a slant. Internal to the fonts layer.
namespace corvane::fontlib {

enum class Source { Folder, Attachment, System };
std::string_view sourceName(Source source);  // "folder", "attachment", "system"

// A font file attached to a video, as the container holds it.
struct Attachment {
  std::string name;
  std::string mimeType;
  std::shared_ptr<const std::string> bytes;
};

struct Face {
  Source source = Source::System;
  std::string file;                          // the file on disk; for an attachment, the video
  std::shared_ptr<const std::string> bytes;  // an attachment's data (file then names the video)
  std::string attachmentName;
  uint32_t index = 0;  // face in a collection
  std::string family;  // for display and attachment names: the English name where there is one
  std::string style;   // "Regular", "Bold", ...
  // Every family (all languages), full and PostScript name, in ASCII lower case.
  std::vector<std::string> familyNames;
  std::vector<std::string> exactNames;  // full and PostScript names
  double weight = FC_WEIGHT_REGULAR;    // fontconfig's scale
  int slant = FC_SLANT_ROMAN;
  int64_t fileBytes = 0;  // the whole file (or attachment) the face is in
};

// The faces of one place, by name.
struct FaceSet {
  std::vector<Face> faces;
  std::unordered_multimap<std::string, size_t> byFamily;
  std::unordered_multimap<std::string, size_t> byExact;
  void add(Face face);
  void add(const std::vector<Face>& faces);
};

// Names read from the font itself; an unreadable file gives no face.
std::vector<Face> scanFontData(const char* data, size_t size, int64_t fileBytes);
std::vector<Face> scanFontFile(const std::string& path);

// What the video carries: its attachments, font or not, and the faces of the fonts.
struct VideoFonts {
  size_t attachmentStreams = 0;
  std::vector<Attachment> fonts;
  std::vector<Face> faces;
};
// Reads the attachments of a Matroska file in-process; other containers carry none.
VideoFonts readVideoFonts(const std::string& video);

// The face a renderer draws the family with, among the set; null when no face carries
// the name. A full or PostScript name picks its face; a family is ranked by weight
// and slant as fontconfig ranks them.
const Face* chooseFace(FcConfig* config, const FaceSet& set, std::string_view family, bool bold, bool italic);

// "font/ttf", "font/otf" or "font/collection" from the data's first bytes; empty when
// it is no font.
std::string fontMimeType(std::string_view head);
std::string fontMimeTypeOfFile(const std::string& path);

// Of the code points (ascending), those the face has no glyph for, leaving out what
// is never drawn with a glyph of its own (spaces, controls, format marks, variation
// selectors). Nothing when the face cannot be read.
std::vector<uint32_t> lackingCodePoints(const Face& face, const std::vector<uint32_t>& codePoints);

// The face as a font of its own, keeping only what drawing the code points needs and
// every name; empty when it cannot be cut.
std::string subsetFace(const Face& face, const std::vector<uint32_t>& codePoints, bool vertical);

}  // namespace corvane::fontlib

namespace corvane {

struct FontCache::Impl {
  ~Impl();
  FcConfig* config();
  const fontlib::FaceSet& system();
  const std::vector<fontlib::Face>& fileFaces(const std::string& path);
  const fontlib::VideoFonts& videoFonts(const std::string& video);

 private:
  struct Stamp {
    int64_t size = -1;
    int64_t mtime = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const std::string& path);
  FcConfig* config_ = nullptr;
  std::unique_ptr<fontlib::FaceSet> system_;
  std::map<std::string, std::pair<Stamp, std::vector<fontlib::Face>>> files_;
  std::map<std::string, std::pair<Stamp, fontlib::VideoFonts>> videos_;
};

}  // namespace corvane
