#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Rules of the window shell that need no display, kept apart for tests.
namespace corvane::gtkshell {

// The first path that is a folder, in the order given; files and paths whose kind
// cannot be read are passed over.
std::optional<std::string> firstFolder(const std::vector<std::string>& paths,
                                       const std::function<bool(const std::string&)>& isFolder);
// The same, asking the file system (symbolic links followed).
std::optional<std::string> firstFolder(const std::vector<std::string>& paths);

// Local paths of a dropped URI list; URIs that are not file: URIs are left out.
std::vector<std::string> pathsFromUris(const std::vector<std::string>& uris);

// A dialog pattern such as "*.mkv" that matches regardless of letter case ("*.[mM][kK][vV]").
std::string anyCasePattern(const std::string& pattern);
// The patterns of a filter list such as "*.srt;*.ass", each made case-blind.
std::vector<std::string> anyCasePatterns(const std::string& patterns);

}  // namespace corvane::gtkshell
