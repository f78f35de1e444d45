#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
// read gives an empty list.
std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions);

// "%d 秒", "%d 分钟" or "%d 分 %d 秒" of the whole seconds.
std::string friendlyDuration(double seconds);
// "%.1f KB", "%.1f MB" or "%.2f GB" in units of 1024.
std::string friendlyFileSize(int64_t bytes);

}  // namespace corvane
