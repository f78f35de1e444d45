#include "batch/pairing.h"

#include <glib.h>
#include <re2/re2.h>

#include <algorithm>

#include "app/listing.h"

namespace corvane {

namespace {

// Latin-1 mode works on bytes: "." takes one byte, so names that are not valid UTF-8
// are handled like any other, and "\b", "\s" and case folding stay ASCII.
RE2::Options byteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// Whether the text holds a letter or digit (any script) at byte offset at. Bytes
// that are not valid UTF-8 count as letters, so they never act as a separator.
bool alnumAt(std::string_view text, size_t at) {
  gunichar c = g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return true;
  return g_unichar_isalnum(c) != 0;
}

// Whether the code point that ends just before byte offset at is a letter or digit.
bool alnumBefore(std::string_view text, size_t at) {
  size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && at - start < 4) --start;
  return alnumAt(text.substr(0, at), start);
}

}  // namespace

bool subtitleKeyQualifies(std::string_view videoKey, std::string_view subtitleKey) {
  if (subtitleKey.size() < videoKey.size() || subtitleKey.compare(0, videoKey.size(), videoKey) != 0) return false;
  // "movie.chs", "movie_sc", "movie [chs]" go with "movie"; "movie2" does not.
  return subtitleKey.size() == videoKey.size() || !alnumAt(subtitleKey, videoKey.size());
}

std::string nameForMatch(std::string_view path) { return lowerText(stemOf(path)); }

namespace {

// The subtitles' keys, computed once, and their order by key: every key that begins
// with a video's key lies in one run of that order.
struct SubtitleKeys {
  std::vector<std::string> keys;
  std::vector<size_t> byKey;

  explicit SubtitleKeys(const std::vector<std::string>& subtitles) {
    keys.reserve(subtitles.size());
    for (const auto& sub : subtitles) keys.push_back(nameForMatch(sub));
    byKey.resize(keys.size());
    for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  }

  // Calls f(index) for every subtitle whose key begins with key, in key order.
  template <typename F>
  void forEachWithPrefix(const std::string& key, F&& f) const {
    auto it = std::lower_bound(byKey.begin(), byKey.end(), key,
                               [&](size_t i, const std::string& k) { return keys[i] < k; });
    for (; it != byKey.end() && keys[*it].compare(0, key.size(), key) == 0; ++it) f(*it);
  }
};

}  // namespace

bool isSingleFilm(const std::vector<std::string>& videos, const std::vector<std::string>& subtitles) {
  return videos.size() == 1 && subtitles.size() == 1;
}

std::vector<filePair> matchFilePairs(const std::vector<std::string>& videos,
                                     const std::vector<std::string>& subtitles) {
  if (videos.empty() || subtitles.empty()) return {};
  // A single film with a single subtitle: release names and subtitle names seldom agree.
  if (isSingleFilm(videos, subtitles)) return {filePair{videos[0], {subtitles[0]}}};
  const SubtitleKeys subs(subtitles);
  std::vector<filePair> pairs;
  std::vector<bool> used(subtitles.size(), false);
  for (const auto& video : videos) {
    const std::string key = nameForMatch(video);
    // Every qualifying key carries the whole video key, so all share the longest
    // common prefix: the first unused one in list order wins.
    size_t best = subtitles.size();
    subs.forEachWithPrefix(key, [&](size_t i) {
      // Never another video's subtitle: the key must carry the whole video key.
      if (!used[i] && i < best && subtitleKeyQualifies(key, subs.keys[i])) best = i;
    });
    if (best == subtitles.size()) continue;
    used[best] = true;
    pairs.push_back(filePair{video, {subtitles[best]}});
  }
  return pairs;
}

namespace {

bool multiKeyMatches(const std::string& key, const std::string& s) {
  return s == key || (s.size() > key.size() && s.compare(0, key.size(), key) == 0 &&
                      (s[key.size()] == '.' || s[key.size()] == '_'));
}

}  // namespace

std::vector<std::string> findAllMatchingSubs(const std::string& video, const std::vector<std::string>& subtitles) {
  std::string key = nameForMatch(video);
  std::vector<std::string> out;
  for (const auto& sub : subtitles) {
    if (multiKeyMatches(key, nameForMatch(sub))) out.push_back(sub);
  }
  return out;
}

std::vector<filePair> matchFilePairsMulti(const std::vector<std::string>& videos,
                                          const std::vector<std::string>& subtitles) {
  const SubtitleKeys subs(subtitles);
  std::vector<filePair> pairs;
  for (const auto& video : videos) {
    const std::string key = nameForMatch(video);
    std::vector<size_t> found;
    subs.forEachWithPrefix(key, [&](size_t i) {
      if (multiKeyMatches(key, subs.keys[i])) found.push_back(i);
    });
    if (found.empty()) continue;
    std::sort(found.begin(), found.end());  // the listing's order, as one by one would give
    filePair pair{video, {}};
    for (size_t i : found) pair.subtitles.push_back(subtitles[i]);
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::vector<std::string> preferSyncedSubtitles(const std::vector<std::string>& subtitles,
                                               std::map<std::string, std::string>* replaced) {
  constexpr std::string_view kSynced = ".synced";
  auto keyOf = [](const std::string& path, std::string_view stem) {
    return dirName(path) + '\n' + std::string(stem) + '\n' + toLowerAscii(extensionOf(path));
  };
  std::map<std::string, size_t> byKey;
  for (size_t i = 0; i < subtitles.size(); ++i) byKey.emplace(keyOf(subtitles[i], stemOf(subtitles[i])), i);
  // Each file's first original (".synced" taken off for as long as a listed file has
  // that name) and how many copies lie between: the newest copy of a chain wins.
  std::vector<size_t> root(subtitles.size());
  std::vector<size_t> depth(subtitles.size(), 0);
  for (size_t i = 0; i < subtitles.size(); ++i) {
    root[i] = i;
    std::string stemText = stemOf(subtitles[i]);
    while (stemText.size() > kSynced.size() &&
           toLowerAscii(std::string_view(stemText).substr(stemText.size() - kSynced.size())) == kSynced) {
      stemText.resize(stemText.size() - kSynced.size());
      auto it = byKey.find(keyOf(subtitles[i], stemText));
      if (it == byKey.end()) break;
      root[i] = it->second;
      ++depth[i];
    }
  }
  std::map<size_t, size_t> newest;  // root -> the copy that stands in for it
  for (size_t i = 0; i < subtitles.size(); ++i) {
    if (depth[i] == 0) continue;
    auto [it, fresh] = newest.try_emplace(root[i], i);
    if (!fresh && depth[i] > depth[it->second]) it->second = i;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < subtitles.size(); ++i) {
    if (depth[i] > 0) continue;  // a copy goes in its original's place, or stays out
    auto it = newest.find(i);
    if (it == newest.end()) {
      out.push_back(subtitles[i]);
      continue;
    }
    out.push_back(subtitles[it->second]);
    if (replaced != nullptr) (*replaced)[subtitles[it->second]] = subtitles[i];
  }
  return out;
}

std::string cleanFilename(std::string_view name) {
  static const RE2 brackets(R"(\[.*?\]|\(.*?\))", byteOptions());
  static const RE2 releaseWords(
      R"((?i)\b(UNRATED|REMASTERED|PROPER|REPACKED|LIMITED|INTERNAL|BONE|BluRay|HEVC|x265|x264|AAC|FLAC|5\.1)\b)",
      byteOptions());
  static const RE2 blanks(R"([\s_]+)", byteOptions());
  static const RE2 dots(R"(\.{2,})", byteOptions());

  std::string text(name);
  RE2::GlobalReplace(&text, brackets, "");
  RE2::GlobalReplace(&text, releaseWords, "");
  RE2::GlobalReplace(&text, blanks, ".");
  RE2::GlobalReplace(&text, dots, ".");
  size_t b = text.find_first_not_of('.');
  if (b == std::string::npos) return "unknown";
  size_t e = text.find_last_not_of('.');
  return text.substr(b, e - b + 1);
}

bool detectHardcodedSubtitle(std::string_view path) {
  std::string name = upperText(baseName(path));
  // Whole words only: "Witchcraft" and "Bachchan" hold the letters but not the marker.
  for (std::string_view marker : {"HC", "HARDSUB", "HARDSUBS", "HARDCODED", "BURNED"}) {
    for (size_t at = name.find(marker); at != std::string::npos; at = name.find(marker, at + 1)) {
      bool startOk = at == 0 || !alnumBefore(name, at);
      bool endOk = at + marker.size() == name.size() || !alnumAt(name, at + marker.size());
      if (startOk && endOk) return true;
    }
  }
  return false;
}

}  // namespace corvane
