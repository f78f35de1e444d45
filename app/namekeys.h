#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// Sort keys for names in the order a desktop file chooser lists them: natural (numbers
// by value), case-insensitive, in the collation of the current locale. A key is byte
// for byte GLib's g_utf8_collate_key_for_filename of the case-folded name, but each
// distinct run of text between digits and dots is folded and collated once per
// NameSortKeys: a media folder repeats the same words in thousands of names, and
// folding and collating (normalising, wcsxfrm) are the costly parts. Not shared
// between threads.
class NameSortKeys {
 public:
  std::string keyOf(std::string_view name);

 private:
  const std::string& collated(std::string_view run);
  std::unordered_map<std::string, std::string> runs_;
};

}  // namespace corvane
