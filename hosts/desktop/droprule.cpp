/*
 * Turns dropped URIs into local paths, picks the first folder among them, and rewrites file
 * patterns so that they match in either letter case. The functions share no state and need no
 * window. A drop goes through pathsFromUris and then firstFolder, while a dialog filter goes
 * through anyCasePatterns, which hands each trimmed piece to anyCasePattern.
 */
#include "hosts/desktop/droprule.h"

#include <glib.h>

#include <cctype>
#include <filesystem>

namespace corvane::gtkshell {

std::optional<std::string> firstFolder(const std::vector<std::string>& paths,
                                       const std::function<bool(const std::string&)>& isFolder) {
  for (const std::string& path : paths)
    if (!path.empty() && isFolder(path)) return path;
  return std::nullopt;
}

std::optional<std::string> firstFolder(const std::vector<std::string>& paths) {
  return firstFolder(paths, [](const std::string& path) {
    // With an error_code the check does not throw; an unreadable path counts as no folder.
    std::error_code error;
    return std::filesystem::is_directory(path, error) && !error;
  });
}

std::vector<std::string> pathsFromUris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path == nullptr) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

std::string anyCasePattern(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    // std::isalpha is undefined for negative values, which a plain char holding a UTF-8 byte can
    // have.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> anyCasePatterns(const std::string& patterns) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= patterns.size()) {
    size_t end = patterns.find(';', pos);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(pos, end - pos);
    size_t first = one.find_first_not_of(' ');
    size_t last = one.find_last_not_of(' ');
    // A piece of spaces or nothing is skipped: "*.srt; ;*.ass" gives two patterns.
    if (first != std::string::npos) out.push_back(anyCasePattern(one.substr(first, last - first + 1)));
    pos = end + 1;
  }
  return out;
}

}  // namespace corvane::gtkshell
