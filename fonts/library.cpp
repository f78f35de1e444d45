/*
 * Reads the names, weight and slant of fonts into Face records, indexes them by lower-case name in
 * a FaceSet, and picks from such a set the face that answers to a family and style. Names come
 * from font data parsed with HarfBuzz or from fontconfig's list of installed fonts.
 * FontCache::Impl keeps these results, comparing size and modification time before it reuses those
 * of a file or video. chooseFace returns a pointer into the set it was given, so that set must
 * stay alive and unchanged while the pointer is in use.
 */
#include "fonts/library.h"

#include <glib.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "platform/filesystem.h"

namespace corvane::fontlib {

namespace {

// Custom pattern element that carries a candidate's position through fontconfig's match.
constexpr const char* kCandidate = "corvanecandidate";

// Empty names and repeats are dropped, so FaceSet::add enters a face once under each key; the
// first occurrence keeps its place.
void addUnique(std::vector<std::string>& list, std::string value) {
  if (value.empty() || std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(std::move(value));
}

// The first call only measures. The buffer gets one byte more because HarfBuzz writes a closing
// NUL, and the size it hands back leaves that NUL out, so the resize cuts it off.
std::string nameText(hb_face_t* face, hb_ot_name_id_t id, hb_language_t language) {
  unsigned int length = hb_ot_name_get_utf8(face, id, language, nullptr, nullptr);
  if (length == 0) return {};
  std::string out(length + 1, '\0');
  unsigned int size = length + 1;
  hb_ot_name_get_utf8(face, id, language, &size, out.data());
  out.resize(size);
  return out;
}

// Two letters are compared so that regional tags such as "en-us" count as English too.
bool isEnglish(hb_language_t language) {
  const char* tag = hb_language_to_string(language);
  return tag != nullptr && std::strncmp(tag, "en", 2) == 0;
}

// The italic flag wins. Without it the style name decides: "Bold Oblique" gives oblique, "Bold"
// gives roman.
int slantOf(bool italic, std::string_view style) {
  if (italic) return FC_SLANT_ITALIC;
  if (toLowerAscii(style).find("oblique") != std::string::npos) return FC_SLANT_OBLIQUE;
  return FC_SLANT_ROMAN;
}

}  // namespace

std::string_view sourceName(Source source) {
  switch (source) {
    case Source::Folder:
      return "folder";
    case Source::Attachment:
      return "attachment";
    case Source::System:
      return "system";
  }
  return "";
}

// The indexes hold positions, not pointers, because the faces move when the vector grows. The
// position is taken before the push, so it is the slot this face is about to get.
void FaceSet::add(Face face) {
  const size_t at = faces.size();
  for (const auto& name : face.familyNames) byFamily.emplace(name, at);
  for (const auto& name : face.exactNames) byExact.emplace(name, at);
  faces.push_back(std::move(face));
}

void FaceSet::add(const std::vector<Face>& more) {
  for (const auto& face : more) add(face);
}

// The caller fills in source, file and bytes, since the data alone does not tell where it came
// from.
std::vector<Face> scanFontData(const char* data, size_t size, int64_t fileBytes) {
  std::vector<Face> out;
  if (fontMimeType(std::string_view(data, std::min<size_t>(size, 4))).empty()) return out;
  // The blob refers to the caller's memory without copying it, so data must stay valid until the
  // blob is destroyed below. The returned faces hold strings of their own.
  hb_blob_t* blob = hb_blob_create(data, static_cast<unsigned int>(size), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  const unsigned int count = hb_face_count(blob);
  for (unsigned int i = 0; i < count; ++i) {
    hb_face_t* hbFace = hb_face_create(blob, i);
    Face face;
    face.index = i;
    face.fileBytes = fileBytes;
    unsigned int entries = 0;
    const hb_ot_name_entry_t* names = hb_ot_name_list_names(hbFace, &entries);
    std::string family, typographic, style, typographicStyle;
    for (unsigned int k = 0; k < entries; ++k) {
      const hb_ot_name_id_t id = names[k].name_id;
      const bool familyId = id == HB_OT_NAME_ID_FONT_FAMILY || id == HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY;
      const bool exactId = id == HB_OT_NAME_ID_FULL_NAME || id == HB_OT_NAME_ID_POSTSCRIPT_NAME;
      const bool styleId = id == HB_OT_NAME_ID_FONT_SUBFAMILY || id == HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY;
      if (!familyId && !exactId && !styleId) continue;
      std::string text = nameText(hbFace, id, names[k].language);
      if (text.empty()) continue;
      const bool english = isEnglish(names[k].language);
      // The first non-empty text fills the slot and an English one replaces it: a Chinese name
      // followed by an English one ends as the English, and an English name is not displaced by a
      // later Chinese one.
      auto keep = [&](std::string& slot) {
        if (slot.empty() || english) slot = text;
      };
      if (id == HB_OT_NAME_ID_FONT_FAMILY) keep(family);
      if (id == HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY) keep(typographic);
      if (id == HB_OT_NAME_ID_FONT_SUBFAMILY) keep(style);
      if (id == HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY) keep(typographicStyle);
      // Both kinds of family name become keys. A face with the family "X Light" and the
      // typographic family "X" is found under "x light" and under "x".
      if (familyId) addUnique(face.familyNames, toLowerAscii(text));
      if (exactId) addUnique(face.exactNames, toLowerAscii(text));
    }
    // The typographic pair is preferred for display: "X" with "Light" is taken over "X Light" with
    // "Regular".
    face.family = !typographic.empty() ? typographic : family;
    face.style = !typographicStyle.empty() ? typographicStyle : style;
    if (face.style.empty()) face.style = "Regular";
    hb_font_t* font = hb_font_create(hbFace);
    // OpenType weights are converted to the scale chooseFace ranks on: 400 becomes 80 (regular)
    // and 700 becomes 200 (bold).
    face.weight = FcWeightFromOpenTypeDouble(hb_style_get_value(font, HB_STYLE_TAG_WEIGHT));
    face.slant = slantOf(hb_style_get_value(font, HB_STYLE_TAG_ITALIC) > 0, face.style);
    hb_font_destroy(font);
    hb_face_destroy(hbFace);
    // A face without a family name is left out even if it has a full name.
    if (!face.familyNames.empty()) out.push_back(std::move(face));
  }
  hb_blob_destroy(blob);
  return out;
}

std::vector<Face> scanFontFile(const std::string& path) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) return {};
  unsigned int size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  std::vector<Face> faces = scanFontData(data, size, size);
  hb_blob_destroy(blob);
  // scanFontData leaves source at its default, System. Without this step prepareFonts would take
  // the user's files for installed fonts and keep them out of the burn folder.
  for (auto& face : faces) {
    face.source = Source::Folder;
    face.file = path;
  }
  return faces;
}

const Face* chooseFace(FcConfig* config, const FaceSet& set, std::string_view family, bool bold, bool italic) {
  const std::string key = toLowerAscii(family);
  std::vector<size_t> candidates;
  // A family leaves the style to rank; a name that is no family but a full or
  // PostScript name is one face already. (A regular face's full name is often its
  // family's, so the family comes first.)
  for (auto [it, end] = set.byFamily.equal_range(key); it != end; ++it) candidates.push_back(it->second);
  if (candidates.empty()) {
    for (auto [it, end] = set.byExact.equal_range(key); it != end; ++it) candidates.push_back(it->second);
  }
  if (candidates.empty()) return nullptr;
  // equal_range on an unordered map promises no useful order. Sorting restores the order in which
  // the faces were added, so the same set is ranked the same way each time.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // A lone candidate is taken whatever its style: bold asked of a family that has only a regular
  // face gives the regular face.
  if (candidates.size() == 1) return &set.faces[candidates.front()];

  FcFontSet* fonts = FcFontSetCreate();
  for (size_t k = 0; k < candidates.size(); ++k) {
    const Face& face = set.faces[candidates[k]];
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
    FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(face.style.c_str()));
    FcPatternAddDouble(p, FC_WEIGHT, face.weight);
    FcPatternAddInteger(p, FC_SLANT, face.slant);
    // The number is the place in candidates, not in set.faces: with candidates {3, 7}, a match
    // carrying 1 means face 7.
    FcPatternAddInteger(p, kCandidate, static_cast<int>(k));
    FcFontSetAdd(fonts, p);
  }
  // The wanted pattern names no family, because each candidate already answers to the name; only
  // weight and slant are left to rank.
  FcPattern* want = FcPatternCreate();
  FcPatternAddDouble(want, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(want, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcResult result = FcResultNoMatch;
  // The result is a new pattern, not one of the set's, so it cannot be compared by address. It
  // carries over the winner's own elements, the candidate number among them, and has to be
  // destroyed separately.
  FcPattern* match = FcFontSetMatch(config, &fonts, 1, want, &result);
  int chosen = 0;
  if (match != nullptr) {
    FcPatternGetInteger(match, kCandidate, 0, &chosen);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(want);
  FcFontSetDestroy(fonts);
  // Without a usable number the first candidate stands in, so a name that was found still gives a
  // face.
  if (chosen < 0 || static_cast<size_t>(chosen) >= candidates.size()) chosen = 0;
  return &set.faces[candidates[static_cast<size_t>(chosen)]];
}

namespace {

// Characters a renderer lays out without a glyph of the font: a face need not have them.
bool drawnWithoutGlyph(uint32_t cp) {
  // Variation selectors are tested by range because their Unicode category is non-spacing mark,
  // which the switch below does not cover.
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  switch (g_unichar_type(cp)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<uint32_t> lackingCodePoints(const Face& face, const std::vector<uint32_t>& codePoints) {
  std::vector<uint32_t> lacking;
  if (codePoints.empty()) return lacking;
  // An attachment is read from memory, since its file names the video and not a font.
  hb_blob_t* blob = face.bytes != nullptr
                        ? hb_blob_create(face.bytes->data(), static_cast<unsigned int>(face.bytes->size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                        : hb_blob_create_from_file_or_fail(face.file.c_str());
  if (blob == nullptr) return lacking;
  hb_face_t* hbFace = hb_face_create(blob, face.index);
  hb_blob_destroy(blob);
  // The character map alone decides: a code point it does not map is drawn by no glyph
  // of this face.
  hb_font_t* font = hb_font_create(hbFace);
  // HarfBuzz gives an empty face rather than null for data it cannot use. Without this test every
  // lookup would fail and all the characters would be reported as lacking.
  if (hb_face_get_glyph_count(hbFace) > 0) {
    for (uint32_t cp : codePoints) {
      hb_codepoint_t glyph = 0;
      if (!drawnWithoutGlyph(cp) && !hb_font_get_nominal_glyph(font, cp, &glyph)) lacking.push_back(cp);
    }
  }
  hb_font_destroy(font);
  hb_face_destroy(hbFace);
  return lacking;
}

// The comparison is with the whole of head, so callers pass exactly the first four bytes; a longer
// head matches nothing. The lengths are spelled out because one signature contains NUL bytes.
std::string fontMimeType(std::string_view head) {
  if (head.size() < 4) return {};
  if (head == std::string_view("ttcf", 4)) return "font/collection";
  if (head == std::string_view("OTTO", 4)) return "font/otf";
  if (head == std::string_view("\0\1\0\0", 4) || head == std::string_view("true", 4)) return "font/ttf";
  return {};
}

std::string fontMimeTypeOfFile(const std::string& path) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) return {};
  unsigned int size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  std::string type = fontMimeType(std::string_view(data, std::min(size, 4u)));
  hb_blob_destroy(blob);
  return type;
}

}  // namespace corvane::fontlib

namespace corvane {

using namespace fontlib;

FontCache::FontCache() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
FontCache::~FontCache() = default;

FontCache::Impl::~Impl() {
  if (config_ != nullptr) FcConfigDestroy(config_);
}

FcConfig* FontCache::Impl::config() {
  // A configuration of our own: it reads FONTCONFIG_FILE as it is now, and nobody
  // else's changes to the process-wide one reach a batch halfway.
  if (config_ == nullptr) config_ = FcInitLoadConfigAndFonts();
  return config_;
}

// Built on the first call and kept for the life of the cache, so fonts installed later are not
// seen by it. Without a configuration the set is empty, which is not an error.
const FaceSet& FontCache::Impl::system() {
  if (system_ != nullptr) return *system_;
  system_ = std::make_unique<FaceSet>();
  FcConfig* cfg = config();
  FcFontSet* installed = cfg != nullptr ? FcConfigGetFonts(cfg, FcSetSystem) : nullptr;
  for (int i = 0; installed != nullptr && i < installed->nfont; ++i) {
    FcPattern* p = installed->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    // The low 16 bits are the face in the file and the bits above them an instance: 0x20001 is
    // instance 2 of face 1 and is passed over.
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // Named instances of a variable font are not faces of their own in the file.
    if ((index >> 16) != 0) continue;
    Face face;
    face.source = Source::System;
    face.file = reinterpret_cast<const char*>(file);
    face.index = static_cast<uint32_t>(index);
    FcChar8* text = nullptr;
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &text) == FcResultMatch; ++k) {
      if (k == 0) face.family = reinterpret_cast<const char*>(text);
      addUnique(face.familyNames, toLowerAscii(reinterpret_cast<const char*>(text)));
    }
    for (int k = 0; FcPatternGetString(p, FC_FULLNAME, k, &text) == FcResultMatch; ++k) {
      addUnique(face.exactNames, toLowerAscii(reinterpret_cast<const char*>(text)));
    }
    if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &text) == FcResultMatch) {
      addUnique(face.exactNames, toLowerAscii(reinterpret_cast<const char*>(text)));
    }
    if (FcPatternGetString(p, FC_STYLE, 0, &text) == FcResultMatch) face.style = reinterpret_cast<const char*>(text);
    if (face.style.empty()) face.style = "Regular";
    FcPatternGetDouble(p, FC_WEIGHT, 0, &face.weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &face.slant);
    if (const auto st = platform::fileStatus(face.file); st.exists()) face.fileBytes = st.size;
    if (!face.familyNames.empty()) system_->add(std::move(face));
  }
  return *system_;
}

// A missing file gives the default stamp with size -1, which the callers treat as never up to
// date. Seconds and nanoseconds are joined into one number: 5 s and 20 ns give 5000000020.
FontCache::Impl::Stamp FontCache::Impl::stampOf(const std::string& path) {
  const platform::FileStatus st = platform::fileStatus(path);
  if (!st.exists()) return {};
  return {st.size, st.modifiedSeconds * 1000000000 + st.modifiedNanos};
}

// The reference stays good until a later call finds the same file changed and replaces its faces.
const std::vector<Face>& FontCache::Impl::fileFaces(const std::string& path) {
  const Stamp stamp = stampOf(path);
  auto& entry = files_[path];
  if (!(entry.first == stamp) || stamp.size < 0) entry = {stamp, scanFontFile(path)};
  return entry.second;
}

// Asking for another video drops the one held, so a reference from an earlier call must not be
// used after that.
const VideoFonts& FontCache::Impl::videoFonts(const std::string& video) {
  const Stamp stamp = stampOf(video);
  // Pairs come one video at a time, and a season's attachments could fill the memory.
  if (videos_.count(video) == 0) videos_.clear();
  auto& entry = videos_[video];
  if (!(entry.first == stamp) || stamp.size < 0) entry = {stamp, readVideoFonts(video)};
  return entry.second;
}

}  // namespace corvane
