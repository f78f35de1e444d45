
/*
 * Works out which face each font use of a pair's subtitles draws with, then gathers those fonts
 * for a mux or a burn, or only reports on them. pairUsage merges the uses of the subtitle files,
 * placesFor collects the faces to search, and findFace picks one for each use. The resulting list
 * of pairs holds pointers into the uses and into Places, so both must outlive it and stay
 * unchanged. prepareFonts groups the uses by face before it writes or attaches anything, while the
 * previews and checkSubtitleFonts stop at the search and the glyph check.
 */
#include <algorithm>
#include <map>
#include <set>

#include "app/listing.h"
#include "base/files.h"
#include "base/printf.h"
#include "base/paths.h"
#include "base/text.h"
#include "fonts/fonts.h"
#include "fonts/library.h"
#include "platform/filesystem.h"

namespace corvane {

using namespace fontlib;

namespace {

// The fonts of every subtitle of a pair, one entry per family, weight and slant.
std::vector<FontUse> pairUsage(const std::vector<std::string>& subtitles, const std::string& encoding) {
  std::vector<FontUse> all;
  std::map<std::string, size_t> index;
  int64_t firstLine = 0;  // line ids of the pair: each file's after the one before
  for (const auto& path : subtitles) {
    std::vector<FontUse> uses;
    // A subtitle that cannot be read is passed over without a message, so the others still get
    // their fonts.
    if (!subtitleFontUsage(path, encoding, uses, nullptr)) continue;
    // Ids are shifted so that two files never share one. If the first file's highest id is 41, the
    // next file starts at 42 and its id 3 becomes 45. Without the shift, Missing would take lines
    // of different files for the same line.
    int64_t next = firstLine;
    for (auto& use : uses) {
      for (auto& id : use.lineIds) {
        id += firstLine;
        next = std::max(next, id + 1);
      }
    }
    firstLine = next;
    for (auto& use : uses) {
      // The two trailing bytes stand for weight and slant, so bold "X" and regular "x" stay apart
      // while "X" and "x" in the same style merge.
      const std::string key = toLowerAscii(use.family) + (use.bold ? "\1" : "\2") + (use.italic ? "\1" : "\2");
      auto [it, fresh] = index.try_emplace(key, all.size());
      if (fresh) {
        all.push_back(std::move(use));
        continue;
      }
      FontUse& into = all[it->second];
      // One vertical use is enough to mark the merged entry, since the subset has to serve all of
      // them.
      into.vertical = into.vertical || use.vertical;
      into.lines += use.lines;
      into.lineIds.insert(into.lineIds.end(), use.lineIds.begin(), use.lineIds.end());
      into.characters.insert(into.characters.end(), use.characters.begin(), use.characters.end());
      // lackingCodePoints is declared to take ascending code points, so the joined list is put
      // back in order and repeats are removed.
      std::sort(into.characters.begin(), into.characters.end());
      into.characters.erase(std::unique(into.characters.begin(), into.characters.end()), into.characters.end());
      for (auto& style : use.styles) {
        if (std::find(into.styles.begin(), into.styles.end(), style) == into.styles.end()) into.styles.push_back(style);
      }
    }
  }
  return all;
}

// The places a pair's fonts are looked for, first first.
struct Places {
  // These two sets own copies of their faces, and findFace returns pointers into them, so a Places
  // must not be added to once faces have been looked up.
  FaceSet folder;
  FaceSet attachments;
  // Both pointers refer to data the cache owns. The video's is good only until the cache is asked
  // for a different video.
  const FaceSet* system = nullptr;
  const VideoFonts* video = nullptr;
};

// An empty inputDir or video leaves that place out of the search. The installed fonts are loaded
// in any case, even if the earlier places turn out to hold everything.
Places placesFor(FontCache::Impl& cache, const std::string& inputDir, const std::string& video,
                 const CallRights& rights) {
  Places places;
  if (!inputDir.empty()) {
    for (const auto& file : findFontFiles(inputDir, rights)) places.folder.add(cache.fileFaces(file));
  }
  if (!video.empty()) {
    places.video = &cache.videoFonts(video);
    places.attachments.add(places.video->faces);
  }
  places.system = &cache.system();
  return places;
}

// The first place with any face of that name wins, and style is ranked only within it. If the
// folder holds just a regular X, bold X gets that face even though a bold X is installed.
const Face* findFace(FontCache::Impl& cache, const Places& places, const FontUse& use) {
  for (const FaceSet* set : {&places.folder, &places.attachments, places.system}) {
    if (const Face* face = chooseFace(cache.config(), *set, use.family, use.bold, use.italic)) return face;
  }
  return nullptr;
}

// Collects the uses no face was found for, merging weights and slants into one entry per family.
// list and lines run in parallel: the ids at position i belong to the family at position i, so
// both must grow together.
struct Missing {
  std::vector<MissingFont> list;
  // A line drawn in two weights of one family is still one line.
  std::vector<std::set<int64_t>> lines;
  void add(const FontUse& use) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const MissingFont& m) { return toLowerAscii(m.family) == toLowerAscii(use.family); });
    if (it == list.end()) {
      list.push_back({use.family, {}, 0});
      lines.emplace_back();
      it = list.end() - 1;
    }
    auto& ids = lines[static_cast<size_t>(it - list.begin())];
    ids.insert(use.lineIds.begin(), use.lineIds.end());
    it->lines = static_cast<int64_t>(ids.size());
    for (const auto& style : use.styles) {
      if (std::find(it->styles.begin(), it->styles.end(), style) == it->styles.end()) it->styles.push_back(style);
    }
  }
};

// Per family, the characters its chosen faces have no glyph for, in order of first use.
std::vector<LackingFont> lackingFonts(const std::vector<std::pair<const FontUse*, const Face*>>& found) {
  std::vector<LackingFont> out;
  for (const auto& [use, face] : found) {
    // Each use is checked against its own face, and the results are joined by family. If the
    // regular face lacks A and the bold one lacks A and B, the family reports A and B, even where
    // one of its faces has B.
    std::vector<uint32_t> lacking = lackingCodePoints(*face, use->characters);
    if (lacking.empty()) continue;
    const std::string family = toLowerAscii(use->family);
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const LackingFont& l) { return toLowerAscii(l.family) == family; });
    if (it == out.end()) {
      out.push_back({use->family, {}});
      it = out.end() - 1;
    }
    it->characters.insert(it->characters.end(), lacking.begin(), lacking.end());
  }
  for (auto& l : out) {
    std::sort(l.characters.begin(), l.characters.end());
    l.characters.erase(std::unique(l.characters.begin(), l.characters.end()), l.characters.end());
  }
  return out;
}

// A name a file system and a player both take: no separators or control characters.
std::string safeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Where char is signed, the bytes of a UTF-8 name would be negative and fall below 0x20. The
    // cast keeps them, so a Chinese family name comes through unchanged.
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
               ? '_'
               : c;
  }
  std::string_view trimmed = trimAscii(out);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  // A name made only of dots or blanks ends up empty here and becomes "font", so an attachment is
  // never named by its extension alone.
  return trimmed.empty() ? std::string("font") : std::string(trimmed);
}

// Unique attachment names, compared without regard to ASCII case.
class Names {
 public:
  // Enters a name that is already in use elsewhere, without cleaning or changing it.
  void reserve(const std::string& name) { taken_.insert(toLowerAscii(name)); }
  std::string make(const std::string& stem, const std::string& extension) {
    const std::string base = safeName(stem);
    std::string name = base + extension;
    // Numbering starts at 2 and goes back to the bare stem each time: "X.ttf", then "X 2.ttf",
    // then "X 3.ttf".
    for (int n = 2; taken_.count(toLowerAscii(name)) != 0; ++n) name = base + " " + std::to_string(n) + extension;
    taken_.insert(toLowerAscii(name));
    return name;
  }

 private:
  std::set<std::string> taken_;
};

// Any other type, an empty one included, gets ".ttf".
std::string extensionFor(const std::string& mimeType) {
  if (mimeType == "font/otf") return ".otf";
  if (mimeType == "font/collection") return ".ttc";
  return ".ttf";
}

// Style words that mean the plain face are dropped: "X" with "Regular" gives "X", while "X" with
// "Bold" gives "X Bold".
std::string faceStem(const Face& face) {
  const std::string style = toLowerAscii(face.style);
  if (style == "regular" || style == "normal" || style == "book" || style == "roman") return face.family;
  return face.family + " " + face.style;
}

// The face's whole file at a path ffmpeg and the renderer can read: a file on disk as
// it is, an attachment written out under name.
std::string wholeFile(const Face& face, const std::string& folder, const std::string& name) {
  if (face.bytes == nullptr) return face.file;
  const std::string path = joinPath(folder, name);
  // An empty result means the write failed; callers then leave the font out and go on with the
  // next.
  return writeWholeFile(path, *face.bytes) ? path : std::string();
}

// Units are 1024 based, so 1572864 bytes read as "1.5".
std::string mbText(int64_t bytes) { return formatText("%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0)); }

LogLine missingLine(const MissingFont& m) {
  // Only the first style is named, and "等" says there are more: styles Default and Title give "样式
  // Default 等".
  std::string styles = m.styles.empty() ? std::string("Default") : m.styles.front();
  if (m.styles.size() > 1) styles += " 等";
  return {"warn", formatText("缺少字体: %s（样式 %s，共 %lld 行）", m.family.c_str(), styles.c_str(),
                             static_cast<long long>(m.lines))};
}

// A face and what it draws, for every weight and slant that chose it.
struct FaceUse {
  const Face* face = nullptr;
  std::vector<uint32_t> characters;
  bool vertical = false;
};

// Faces are compared by address, which works because findFace returns pointers into sets that stay
// put. If bold and regular uses both settled on the same regular face, one entry holds the
// characters of both, so a single subset covers them.
std::vector<FaceUse> groupByFace(const std::vector<std::pair<const FontUse*, const Face*>>& found) {
  std::vector<FaceUse> out;
  for (const auto& [use, faceFound] : found) {
    const Face* face = faceFound;
    auto it = std::find_if(out.begin(), out.end(), [&](const FaceUse& f) { return f.face == face; });
    if (it == out.end()) {
      out.push_back({face, {}, false});
      it = out.end() - 1;
    }
    it->characters.insert(it->characters.end(), use->characters.begin(), use->characters.end());
    it->vertical = it->vertical || use->vertical;
  }
  for (auto& f : out) {
    std::sort(f.characters.begin(), f.characters.end());
    f.characters.erase(std::unique(f.characters.begin(), f.characters.end()), f.characters.end());
  }
  return out;
}

// Identity of the file a face lives in, for counting original bytes once.
std::string fileKey(const Face& face) {
  // For an attachment, file names the video and would be the same for all of its fonts, so the
  // attachment's name and size are added. The faces of one collection share a key.
  return face.bytes != nullptr ? face.file + "\n" + face.attachmentName + "\n" + std::to_string(face.bytes->size())
                               : face.file;
}

}  // namespace

// The search is the same for all modes; what follows differs. hardsub is tested before the mode,
// so fontMode has no effect on a burn, and a mode that is neither "folder" nor "full" is handled
// as "subset".
PairFonts prepareFonts(const FontRequest& request, FontCache& cacheHandle) {
  FontCache::Impl& cache = cacheHandle.impl();
  PairFonts out;
  // Once the hook has answered true the result stays true, even if a later call to the hook
  // answers false.
  auto stopped = [&] {
    if (request.stopped && request.stopped()) out.stopped = true;
    return out.stopped;
  };
  const std::string mode = request.fontMode.empty() ? "subset" : request.fontMode;
  const std::vector<FontUse> uses = pairUsage(request.subtitles, request.encoding);
  if (stopped()) return out;
  Places places = placesFor(cache, request.inputDir, request.video, request.rights);
  // Keeping attachments has a meaning only for a mux with a source video; a burn produces no
  // attachments to keep.
  const bool keepSource = request.keepSourceAttachments && !request.hardsub && places.video != nullptr;
  if (keepSource) out.mux.keptAttachments = places.video->attachmentStreams;

  std::vector<std::pair<const FontUse*, const Face*>> found;
  Missing missing;
  for (const auto& use : uses) {
    if (const Face* face = findFace(cache, places, use)) {
      found.emplace_back(&use, face);
    } else {
      missing.add(use);
    }
  }
  out.missing = missing.list;
  // Glyphs are checked on the original faces and before any cutting, so a character is reported
  // because the font lacks it and not because a subset left it out.
  out.lacking = lackingFonts(found);

  Names names;
  // Kept attachments appear in the output beside the new ones, so their names are taken first and
  // a new font of the same name gets a number.
  if (keepSource) {
    for (const auto& font : places.video->fonts) names.reserve(font.name);
  }
  std::set<std::string> counted;
  // A file counts once however many of its faces are used: two faces of a 20 MB collection add 20
  // MB, not 40.
  auto countOriginal = [&](const Face& face) {
    if (counted.insert(fileKey(face)).second) out.originalBytes += face.fileBytes;
  };

  if (request.hardsub) {
    // The burn filter gets the user's and the source's font files whole; installed
    // fonts it finds itself.
    const std::string dir = joinPath(request.workDir, "fonts");
    std::set<std::string> placed;
    for (const FaceUse& f : groupByFace(found)) {
      if (f.face->source == Source::System || stopped()) continue;
      // The renderer gets whole files, so a second face from the same collection needs nothing
      // more.
      if (!placed.insert(fileKey(*f.face)).second) continue;
      // The folder is made only when there is a first file to put in it. A pair that uses only
      // installed fonts leaves fontsDir empty.
      if (out.fontsDir.empty() && !makeDirs(dir)) break;
      out.fontsDir = dir;
      // An attachment's extension follows from its data, whereas a file on disk keeps the one it
      // has.
      const std::string name =
          f.face->bytes != nullptr
              ? names.make(stemOf(f.face->attachmentName.empty() ? "attachment" : f.face->attachmentName),
                           extensionFor(fontMimeType(std::string_view(*f.face->bytes).substr(0, 4))))
              : names.make(stemOf(f.face->file), extensionOf(f.face->file));
      const std::string target = joinPath(dir, name);
      bool ok = false;
      if (f.face->bytes != nullptr) {
        ok = writeWholeFile(target, *f.face->bytes);
      } else {
        ok = platform::makeLink(absolutePath(f.face->file), target);
      }
      if (!ok) continue;
      ++out.faces;
      countOriginal(*f.face);
    }
    if (out.faces > 0) out.logLines.push_back({"info", formatText("字体: %lld 个（共 %s MB）",
                                                                  static_cast<long long>(out.faces),
                                                                  mbText(out.originalBytes).c_str())});
  } else if (mode == "folder") {
    // This mode attaches each font file found in the folder, used by the subtitles or not. The
    // search above still matters, as it supplies the missing and lacking warnings at the end.
    for (const auto& file : findFontFiles(request.inputDir, request.rights)) {
      // The type is read from the content, so a file that merely has a font's extension is left
      // out.
      const std::string type = fontMimeTypeOfFile(file);
      if (type.empty()) continue;
      out.mux.files.push_back({file, names.make(stemOf(file), extensionOf(file)), type});
      ++out.faces;
      if (const auto st = platform::fileStatus(file); st.exists()) out.originalBytes += st.size;
    }
    if (out.faces > 0) {
      out.logLines.push_back({"info", formatText("字体: %lld 个（共 %s MB）", static_cast<long long>(out.faces),
                                                 mbText(out.originalBytes).c_str())});
    } else {
      out.logLines.push_back({"warn", std::string(kNoFontsHint)});
    }
  } else if (mode == "full") {
    std::set<std::string> attached;
    for (const FaceUse& f : groupByFace(found)) {
      if (stopped()) break;
      // This font already goes to the output with the kept attachments; adding it again would
      // attach it twice.
      if (keepSource && f.face->source == Source::Attachment) continue;
      // Whole files are attached here, so faces counts files: two faces of one collection count as
      // one.
      if (!attached.insert(fileKey(*f.face)).second) continue;
      const std::string type = f.face->bytes != nullptr
                                   ? fontMimeType(std::string_view(*f.face->bytes).substr(0, 4))
                                   : fontMimeTypeOfFile(f.face->file);
      const std::string original = f.face->bytes != nullptr ? f.face->attachmentName : baseName(f.face->file);
      const std::string name = names.make(stemOf(original), extensionFor(type));
      const std::string path = wholeFile(*f.face, request.workDir, name);
      if (path.empty()) continue;
      out.mux.files.push_back({path, name, type});
      ++out.faces;
      countOriginal(*f.face);
    }
    if (out.faces > 0) out.logLines.push_back({"info", formatText("字体: %lld 个（共 %s MB）",
                                                                  static_cast<long long>(out.faces),
                                                                  mbText(out.originalBytes).c_str())});
  } else {
    for (const FaceUse& f : groupByFace(found)) {
      if (stopped()) break;
      if (keepSource && f.face->source == Source::Attachment) continue;
      std::string bytes = subsetFace(*f.face, f.characters, f.vertical);
      std::string type = fontMimeType(std::string_view(bytes).substr(0, 4));
      std::string path;
      std::string name;
      // Both tests must pass before anything is written: the subsetter answers with empty data
      // when it fails, and data without a font signature gets no type to attach it under.
      if (!bytes.empty() && !type.empty()) {
        name = names.make(faceStem(*f.face), extensionFor(type));
        path = joinPath(request.workDir, name);
        if (!writeWholeFile(path, bytes)) path.clear();
      }
      if (path.empty()) {
        // A face the subsetter cannot cut still goes along whole.
        out.logLines.push_back({"warn", "字体子集失败，改为嵌入完整字体: " + faceStem(*f.face)});
        // The type is worked out again from the original, because the one above describes the
        // subset data, which may be empty.
        type = f.face->bytes != nullptr ? fontMimeType(std::string_view(*f.face->bytes).substr(0, 4))
                                        : fontMimeTypeOfFile(f.face->file);
        name = names.make(faceStem(*f.face), extensionFor(type));
        path = wholeFile(*f.face, request.workDir, name);
        if (path.empty()) continue;
        // The whole file's size is what gets embedded, so it is added here, and clearing bytes
        // makes the shared line below add zero. Otherwise a subset that was cut but could not be
        // written would be counted as well.
        bytes.clear();
        out.subsetBytes += f.face->fileBytes;
      }
      out.subsetBytes += static_cast<int64_t>(bytes.size());
      out.mux.files.push_back({path, name, type});
      ++out.faces;
      countOriginal(*f.face);
    }
    if (out.faces > 0) {
      // The summary is known only after the loop, which may already have logged fallback warnings.
      // Inserting it at the front keeps the fonts line first.
      out.logLines.insert(out.logLines.begin(),
                          {"info", formatText("字体: %lld 个（子集共 %.1f KB，原 %s MB）",
                                              static_cast<long long>(out.faces),
                                              static_cast<double>(out.subsetBytes) / 1024.0,
                                              mbText(out.originalBytes).c_str())});
    }
  }
  // Reached in all modes, and also after a stop during the loops above, so the warnings are there
  // even when the set of fonts is incomplete.
  for (const auto& m : out.missing) out.logLines.push_back(missingLine(m));
  for (const auto& l : out.lacking) out.logLines.push_back({"warn", lackingFontText(l)});
  return out;
}

std::string lackingFontText(const LackingFont& lacking) {
  // Enough characters to recognise the lines they come from; the count says the rest.
  constexpr size_t kShown = 10;
  // With 12 characters lacking, the text shows the first 10 and an ellipsis, and the count still
  // says 12. With 10 or fewer all are shown and there is no ellipsis.
  const size_t shown = std::min(kShown, lacking.characters.size());
  std::string text = codePointsText(std::vector<uint32_t>(lacking.characters.begin(),
                                                          lacking.characters.begin() + static_cast<long>(shown)));
  if (shown < lacking.characters.size()) text += "…";
  return formatText("字体 %s 缺少 %zu 个字：%s", lacking.family.c_str(), lacking.characters.size(), text.c_str());
}

namespace {

// Runs the same search as prepareFonts but writes nothing. withLacking is separate because the
// glyph check opens each chosen font, a cost missingFontFamilies has no use for.
FontPreview preview(const std::vector<std::string>& subtitles, const std::string& encoding, const std::string& video,
                    const std::string& inputDir, FontCache& cacheHandle, bool withLacking, const CallRights& rights) {
  FontCache::Impl& cache = cacheHandle.impl();
  FontPreview out;
  const std::vector<FontUse> uses = pairUsage(subtitles, encoding);
  // Leaves before placesFor, so subtitles without font uses do not cause the installed fonts to be
  // loaded.
  if (uses.empty()) return out;
  Places places = placesFor(cache, inputDir, video, rights);
  Missing missing;
  std::vector<std::pair<const FontUse*, const Face*>> found;
  for (const auto& use : uses) {
    if (const Face* face = findFace(cache, places, use)) {
      found.emplace_back(&use, face);
    } else {
      missing.add(use);
    }
  }
  for (const auto& m : missing.list) out.missing.push_back(m.family);
  if (withLacking) {
    for (const auto& l : lackingFonts(found)) out.lacking.push_back(lackingFontText(l));
  }
  return out;
}

}  // namespace

FontPreview previewFonts(const std::vector<std::string>& subtitles, const std::string& encoding,
                         const std::string& video, const std::string& inputDir, FontCache& cache,
                         const CallRights& rights) {
  return preview(subtitles, encoding, video, inputDir, cache, true, rights);
}

std::vector<std::string> missingFontFamilies(const std::vector<std::string>& subtitles, const std::string& encoding,
                                             const std::string& video, const std::string& inputDir,
                                             FontCache& cache,
                                             const CallRights& rights) {
  return preview(subtitles, encoding, video, inputDir, cache, false, rights).missing;
}

// Gives one row per family, weight and slant use, without merging by family. It reads the uses
// directly and not through pairUsage, because there is one file and its error has to reach the
// caller.
std::vector<FontCheck> checkSubtitleFonts(const std::string& path, const std::string& video,
                                          const std::string& encoding, FontCache& cacheHandle, std::string* error,
                                          const CallRights& rights) {
  FontCache::Impl& cache = cacheHandle.impl();
  std::vector<FontUse> uses;
  if (!subtitleFontUsage(path, encoding, uses, error)) return {};
  std::vector<FontCheck> out;
  if (uses.empty()) return out;
  const std::string folder = dirName(path);
  // A bare file name has no folder part, and placesFor takes an empty folder to mean none. The "."
  // makes it search the current folder.
  Places places = placesFor(cache, folder.empty() ? "." : folder, video, rights);
  for (const auto& use : uses) {
    FontCheck row;
    row.Family = use.family;
    row.Bold = use.bold;
    row.Italic = use.italic;
    row.Characters = codePointsText(use.characters);
    row.Lines = use.lines;
    row.Styles = use.styles;
    // A use without a face keeps the defaults, so its row has an empty Found and Source. Its
    // MissingCharacters is empty too, which means that nothing was checked, not that the
    // characters are covered.
    if (const Face* face = findFace(cache, places, use)) {
      row.Found = face->file;
      row.Face = face->index;
      row.Source = sourceName(face->source);
      row.MissingCharacters = codePointsText(lackingCodePoints(*face, use.characters));
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace corvane
