#pragma once

#include <cstdio>
#include <string>

namespace corvane {

// printf-style text of any length, for the messages and arguments built from formats.
template <typename... Values>
std::string formatText(const char* pattern, Values... values) {
  int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, values...);
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace corvane
