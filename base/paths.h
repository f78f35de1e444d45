#pragma once

#include <string>
#include <string_view>

// Names of paths, split at this platform's separators ("/" on POSIX, where "\" is an
// ordinary name character; "/" and "\" on Windows).
namespace corvane {

// The last element of a path.
std::string baseName(std::string_view path);
// The folder part of a path (everything before the last element), without the separator.
std::string dirName(std::string_view path);
// From the last "." of the last element to its end, dot included; empty when none.
std::string extensionOf(std::string_view path);
// The last element less its extension.
std::string stemOf(std::string_view path);
// folder + "/" + name, without doubling a trailing separator of the folder.
std::string joinPath(std::string_view folder, std::string_view name);

// The path from the root: a relative one is taken from the current folder.
std::string absolutePath(std::string_view path);
// The form of a path handed to ffmpeg as an input or output: a relative path that
// ffmpeg would read as an option ("-x.mkv") or as a protocol ("a:b.mkv", "concat:x")
// gets "./" in front; every other path is passed unchanged.
std::string mediaPathArg(const std::string& path);
// The address under which the media library opens a path in process: always a file
// ("file:" in front), never a protocol such as "concat:" or "http:".
std::string mediaFileUrl(const std::string& path);

}  // namespace corvane
