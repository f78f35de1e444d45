#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// File listing, names and display texts shared by every subsystem.
namespace corvane {

using ExtensionSet = std::set<std::string, std::less<>>;

// Lower-case members with their leading dot. Built before any operation runs.
const ExtensionSet& videoExtensions();     // .mkv .mp4 .avi .mov .wmv .flv
const ExtensionSet& subtitleExtensions();  // .srt .ass .ssa .sub
const ExtensionSet& fontExtensions();      // .ttf .otf .ttc

// Full paths of the plain files of one folder (one level) whose lower-cased
// extension is in the set, in byte order of their names. A folder that cannot be
// read gives an empty list.
std::vector<std::string> findFiles(const std::string& folder, const ExtensionSet& extensions);

// "%d 秒", "%d 分钟" or "%d 分 %d 秒" of the whole seconds.
std::string friendlyDuration(double seconds);
// "%.1f KB", "%.1f MB" or "%.2f GB" in units of 1024.
std::string friendlyFileSize(int64_t bytes);

// --- names of paths, split at this platform's separators ("/" on POSIX, where "\" is an
// ordinary name character; "/" and "\" on Windows) ---

// The last element of a path.
std::string baseName(std::string_view path);
// The folder part of a path (everything before the last element), without the separator.
std::string dirName(std::string_view path);
// From the last "." of the last element to its end, dot included; empty when none.
std::string extensionOf(std::string_view path);
// ASCII lower case.
std::string toLowerAscii(std::string_view text);
// The last element less its extension.
std::string stemOf(std::string_view path);
// folder + "/" + name, without doubling a trailing separator of the folder.
std::string joinPath(std::string_view folder, std::string_view name);

// --- file system ---

// Creates a folder with all missing parents (0755). Empty error on success.
bool makeDirs(const std::string& folder, std::string* error = nullptr);
// Reads a whole file. The error is the system's text.
bool readWholeFile(const std::string& path, std::string& content, std::string* error = nullptr);
// Creates or truncates a file (0644) and writes content.
bool writeWholeFile(const std::string& path, std::string_view content, std::string* error = nullptr);

// The last n bytes of a text (bytes, not characters); all of it when shorter.
std::string lastBytes(std::string_view text, size_t n);

}  // namespace corvane
