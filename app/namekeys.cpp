#include "app/namekeys.h"

#include <glib.h>

#include <algorithm>

#include "base/text.h"

namespace corvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Folding case maps each character on its own and never makes or takes away an ASCII
// digit or dot, so a run of the name folded alone is that run of the folded name.
const std::string& NameSortKeys::collated(std::string_view run) {
  std::string text(run);
  auto found = runs_.find(text);
  if (found != runs_.end()) return found->second;
  std::string folded;
  if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    folded = toLowerAscii(run);
  } else {
    gchar* folding = g_utf8_casefold(run.data(), static_cast<gssize>(run.size()));
    folded = folding;
    g_free(folding);
  }
  gchar* key = g_utf8_collate_key(folded.data(), static_cast<gssize>(folded.size()));
  auto& stored = runs_.emplace(std::move(text), key).first->second;
  g_free(key);
  return stored;
}

// The layout of GLib's key: collated runs; "\1\1\1\1" for a dot; "\1\1\1\2", one ':'
// per digit beyond the first and the digits without leading zeros for a number; then
// the count of leading zeros of each number, so that those decide last.
std::string NameSortKeys::keyOf(std::string_view name) {
  const size_t end = name.size();
  std::string key;
  key.reserve(end * 2 + 8);
  std::string zeros;
  size_t run = 0;  // start of the text not yet collated
  auto flushRun = [&](size_t upTo) {
    if (upTo > run) key += collated(name.substr(run, upTo - run));
  };
  size_t at = 0;
  while (at < end) {
    const char c = name[at];
    if (c == '.') {
      flushRun(at);
      key.append("\1\1\1\1");
      run = ++at;
    } else if (isDigit(c)) {
      flushRun(at);
      key.append("\1\1\1\2");
      int leadingZeros = c == '0' ? 1 : 0;
      int digits = c == '0' ? 0 : 1;
      size_t next = at + 1;
      for (; next < end; ++next) {
        if (name[next] == '0' && digits == 0) {
          ++leadingZeros;
        } else if (isDigit(name[next])) {
          ++digits;
        } else {
          // A number of zeros alone counts as one digit (GLib skips this at the end of the name).
          if (digits == 0) {
            ++digits;
            --leadingZeros;
          }
          break;
        }
      }
      if (digits > 1) key.append(static_cast<size_t>(digits - 1), ':');
      size_t first = at;
      if (leadingZeros > 0) {
        zeros.push_back(static_cast<char>(leadingZeros));
        first += static_cast<size_t>(leadingZeros);
      }
      key.append(name.substr(first, next - first));
      run = at = next;
    } else {
      ++at;
    }
  }
  flushRun(end);
  // GLib appends them as a C string: a count that wrapped to 0 ends them.
  key.append(zeros.c_str());
  return key;
}

}  // namespace corvane
