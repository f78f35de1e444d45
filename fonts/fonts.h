#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pathgate.h"
#include "app/records.h"
#include "ffcmd/softmux.h"
#include "subtitle/fontuse.h"

// Fonts travel with the subtitles: each font a subtitle draws with is found (the
// user's font files, then the source video's attachments, then the installed fonts),
// cut down to the characters it draws, and handed to the mux or burn command.
namespace corvane {

class OperationTable;

// What one pair needs to have its fonts prepared.
struct FontRequest {
  std::vector<std::string> subtitles;  // the pair's subtitle files (UTF-8 copies are fine)
  std::string encoding;                // their encoding; empty: detected
  std::string video;                   // the source video: a Matroska source's attachments count
  std::string inputDir;                // the user's folder; it and its "fonts" subfolder are searched
  std::string fontMode;                // "subset" (also when empty), "full" or "folder"
  bool hardsub = false;                // fill fontsDir for the burn filter rather than attachments
  bool keepSourceAttachments = false;  // the source's attachments go to the output as they are
  std::string workDir;                 // private, existing folder; the caller removes it
  std::function<bool()> stopped;       // optional: answers true to give up between steps
  CallRights rights;                   // which font files of inputDir may be read
};

// A family no font file answers to, with where the subtitle uses it.
struct MissingFont {
  std::string family;
  std::vector<std::string> styles;
  int64_t lines = 0;
};

// A family whose chosen face has no glyph for some characters the subtitle draws with it.
struct LackingFont {
  std::string family;
  std::vector<uint32_t> characters;  // ascending
};

// "字体 X 缺少 N 个字：..." with the first few characters; the same words wherever shown.
std::string lackingFontText(const LackingFont& lacking);

struct PairFonts {
  // Soft mux: the files to attach, in order, with kept source attachments counted.
  SoftMuxFonts mux;
  // Hard-sub: a folder under workDir holding the font files found for the pair (the
  // user's and the source's), for the burn filter; empty when there are none.
  std::string fontsDir;
  std::vector<MissingFont> missing;
  std::vector<LackingFont> lacking;
  int64_t faces = 0;          // faces attached (or handed to the burn filter)
  int64_t subsetBytes = 0;    // bytes of the attached subsets
  int64_t originalBytes = 0;  // bytes of the font files those faces come from
  // What to log for the pair, in order: the fonts line ("字体: ...") and one warn
  // line per missing family ("缺少字体: ..."), one per family whose face lacks
  // characters ("字体 X 缺少 N 个字：..."), or a line saying why fonts were skipped.
  std::vector<LogLine> logLines;
  bool stopped = false;  // the stop hook answered true; the rest is incomplete
};

// Parsed font names, the installed fonts and source attachments, kept for the pairs
// of one batch (or one check). Not shared between threads.
class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Finds, subsets or copies the fonts of one pair into request.workDir. Never fails:
// a font that cannot be found or cut is reported in missing / logLines.
PairFonts prepareFonts(const FontRequest& request, FontCache& cache);

// What a preview says of a pair's fonts, found as prepareFonts finds them; no font is written.
struct FontPreview {
  std::vector<std::string> missing;  // families no font answers to
  std::vector<std::string> lacking;  // lackingFontText of each family whose face lacks characters
};
FontPreview previewFonts(const std::vector<std::string>& subtitles, const std::string& encoding,
                         const std::string& video, const std::string& inputDir, FontCache& cache,
                         const CallRights& rights = unconfinedRights());

// The families the subtitles name that no font answers to (as prepareFonts finds
// them), for a preview: no font is written.
std::vector<std::string> missingFontFamilies(const std::vector<std::string>& subtitles, const std::string& encoding,
                                             const std::string& video, const std::string& inputDir, FontCache& cache,
                                             const CallRights& rights = unconfinedRights());

// One font a subtitle uses, with where it was found.
struct FontCheck {
  std::string Family;
  bool Bold = false;
  bool Italic = false;
  std::string Characters;
  int64_t Lines = 0;
  std::vector<std::string> Styles;
  std::string Found;   // the font file, "" when missing
  int64_t Face = 0;    // the face in that file
  std::string Source;  // "folder", "attachment", "system" or ""
  // Of Characters, those the found face has no glyph for; "" when none or not found.
  std::string MissingCharacters;
};

template <>
struct RecordFields<FontCheck> {
  static constexpr std::string_view name = "FontCheck";
  static constexpr std::tuple list{Field<&FontCheck::Family>{"family"},         Field<&FontCheck::Bold>{"bold"},
                                   Field<&FontCheck::Italic>{"italic"},         Field<&FontCheck::Characters>{"characters"},
                                   Field<&FontCheck::Lines>{"lines"},           Field<&FontCheck::Styles>{"styles"},
                                   Field<&FontCheck::Found>{"found"},           Field<&FontCheck::Face>{"face"},
                                   Field<&FontCheck::Source>{"source"},
                                   Field<&FontCheck::MissingCharacters>{"missingCharacters"}};
};

// The fonts of one subtitle file and where each is found: its own folder (and that
// folder's "fonts"), the attachments of video when given, the installed fonts.
// An unreadable file gives an empty list and the reason in error.
std::vector<FontCheck> checkSubtitleFonts(const std::string& path, const std::string& video,
                                          const std::string& encoding, FontCache& cache, std::string* error,
                                          const CallRights& rights = unconfinedRights());

// CheckSubtitleFonts.
void registerFontOperations(OperationTable& table);

}  // namespace corvane
