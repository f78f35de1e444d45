#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

// Which subtitle files go with which video, and the name rules of the batch. Names
// only: no file is opened.
namespace corvane {

struct filePair {
  std::string video;                   // full path
  std::vector<std::string> subtitles;  // full paths, in listing order; never empty

  bool operator==(const filePair&) const = default;
};

// The file name less its extension, in Unicode lower case.
std::string nameForMatch(std::string_view path);

// Whether a subtitle key may go with a video key: equal, or the video key followed by
// a character that is not a letter or digit.
bool subtitleKeyQualifies(std::string_view videoKey, std::string_view subtitleKey);
// Exactly one video and one subtitle: paired whatever their names.
bool isSingleFilm(const std::vector<std::string>& videos, const std::vector<std::string>& subtitles);
// One subtitle per video among the qualifying ones, by longest common key prefix,
// greedy in video order. A video without a qualifying subtitle gets no pair, except
// in the single-film case.
std::vector<filePair> matchFilePairs(const std::vector<std::string>& videos, const std::vector<std::string>& subtitles);
// The subtitles whose key is the video's key, or begins with it and "." or "_".
std::vector<std::string> findAllMatchingSubs(const std::string& video, const std::vector<std::string>& subtitles);
// Every matching subtitle per video; a subtitle may serve several videos.
std::vector<filePair> matchFilePairsMulti(const std::vector<std::string>& videos,
                                          const std::vector<std::string>& subtitles);

// The subtitles with each "NAME.synced.EXT" that stands beside "NAME.EXT" in the
// original's place and the original left out: the alignment's own saved copy replaces
// what it was made from, so a pair never carries both. replaced, when given, maps each
// synced path taken to the original it stands for.
std::vector<std::string> preferSyncedSubtitles(const std::vector<std::string>& subtitles,
                                               std::map<std::string, std::string>* replaced = nullptr);

// The base of an output name made from a video's name (without extension); never empty.
std::string cleanFilename(std::string_view name);
// Whether the file name marks the subtitles as already burned in (a marker as a
// whole word, delimited by anything that is not a letter or digit).
bool detectHardcodedSubtitle(std::string_view path);

}  // namespace corvane
