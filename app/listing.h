#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/pathgate.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

// File listing and display texts shared by every subsystem.
namespace corvane {

using ExtensionSet = std::set<std::string, std::less<>>;

// Lower-case members with their leading dot. Built before any operation runs.
const ExtensionSet& videoExtensions();     // .mkv .mp4 .avi .mov .wmv .flv
const ExtensionSet& subtitleExtensions();  // .srt .ass .ssa .sub
const ExtensionSet& fontExtensions();      // .ttf .otf .ttc

// Full paths of the regular files (or links to one) of one folder (one level) whose lower-cased
// extension is in the set, in byte order of their names. A folder that cannot be
// read gives an empty list. A link the rights do not admit (one leading out of the
// roots) is passed over.
std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions,
                                   const CallRights& rights = unconfinedRights());

// One name of a folder as a file picker shows it.
struct FolderEntry {
  std::string name;
  bool folder = false;
  int64_t size = 0;      // bytes; 0 for a folder
  int64_t modified = 0;  // seconds since 1970 (UTC)
};

// The folders and regular files of one folder (links judged by what they point to),
// hidden names and other kinds left out, folders first, each kind in the order a
// desktop file chooser lists names (natural, case-insensitive). Files are kept when
// their name matches one of the patterns ("*.srt;*.ass", case-insensitive; empty: all).
// A link the rights do not admit is left out. Nothing, with the reason in *error, when
// the folder cannot be read.
std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder, std::string_view patterns,
                                                   const CallRights& rights, std::string* error);

// The bridge's ListFolder: the entries as records {name, kind ("folder"|"file"), size,
// modified}; with an empty path, the roots of the rights' gate (without one: the
// user's home folder and "/"), each named by its full path. A folder that cannot be
// read gives null and a log line.
nlohmann::json ListFolder(App& app, const std::string& path, const std::string& patterns, const CallRights& rights);
// The same answer as JSON text (toJsonText of ListFolder's), written without a json
// value per entry: the bridge's way, for folders of thousands of names.
std::string ListFolderText(App& app, const std::string& path, const std::string& patterns, const CallRights& rights);

// "%d 秒", "%d 分钟" or "%d 分 %d 秒" of the whole seconds.
std::string friendlyDuration(double seconds);
// "%.1f KB", "%.1f MB" or "%.2f GB" in units of 1024.
std::string friendlyFileSize(int64_t bytes);

}  // namespace corvane
