/*
 * Finds where each element or member of a JSON list begins and ends and answers slices of the
 * input. splitArray and splitObject hand splitList a step that measures one item, mostly through
 * valueEnd; splitList itself deals with brackets, commas and spaces. The slices point into the
 * caller's text, which must outlive them. After a false answer the output may still hold the items
 * found before the error.
 */
#include "base/jsontext.h"

#include <cstddef>

namespace corvane::jsontext {

namespace {

constexpr size_t npos = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

// Just past the closing quote of the string that opens at pos.
size_t stringEnd(std::string_view text, size_t pos) {
  for (size_t i = pos + 1; i < text.size(); ++i) {
    // A backslash hides the character after it, so an escaped quote does not end the string. A
    // backslash at the very end runs off the text and gives npos.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

// Just past the value that starts at pos (no leading space), or npos.
size_t valueEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return npos;
  const char first = text[pos];
  if (first == '"') return stringEnd(text, pos);
  if (first == '[' || first == '{') {
    // One counter serves both bracket kinds, so "[}" counts as closed; matching the kinds is left
    // to the parser.
    size_t depth = 0;
    for (size_t i = pos; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = stringEnd(text, i);
        if (i == npos) return npos;
        // Steps back because the loop adds one. In ["]"] the string opens at 1 and stringEnd gives
        // 4; i becomes 3, then 4, where the real bracket closes the value.
        --i;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (--depth == 0) return i + 1;
      }
    }
    return npos;
  }
  // A number or word runs to the next space or punctuation and is not checked further. An empty
  // run, as before the comma in "[,1]", is no value.
  size_t i = pos;
  while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}' &&
         text[i] != ':')
    ++i;
  return i == pos ? npos : i;
}

// Walks "open member (, member)* close"; member(pos) answers the position after it.
template <typename Member>
bool splitList(std::string_view text, char open, char close, Member&& member) {
  size_t pos = skipSpace(text, 0);
  if (pos >= text.size() || text[pos] != open) return false;
  pos = skipSpace(text, pos + 1);
  // An empty list is accepted only here, before the first item, so "[1,]" fails when the step
  // finds no value after the comma.
  if (pos < text.size() && text[pos] == close) return skipSpace(text, pos + 1) == text.size();
  for (;;) {
    if (pos >= text.size()) return false;
    pos = member(pos);
    if (pos == npos) return false;
    pos = skipSpace(text, pos);
    if (pos >= text.size()) return false;
    // Only space may follow the closing bracket: "[1] 2" is refused.
    if (text[pos] == close) return skipSpace(text, pos + 1) == text.size();
    if (text[pos] != ',') return false;
    pos = skipSpace(text, pos + 1);
  }
}

}  // namespace

bool depthWithin(std::string_view text, size_t maxDepth) {
  size_t depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = stringEnd(text, i);
      // An unclosed string swallows the rest of the text, so no deeper nesting can follow.
      if (i == npos) return true;
      --i;
    } else if (c == '[' || c == '{') {
      // With maxDepth 2, the third bracket of "[[[" raises depth to 3 and ends the scan.
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool splitArray(std::string_view text, std::vector<std::string_view>& elements) {
  elements.clear();
  return splitList(text, '[', ']', [&](size_t pos) {
    size_t end = valueEnd(text, pos);
    if (end != npos) elements.push_back(text.substr(pos, end - pos));
    return end;
  });
}

bool splitObject(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& members) {
  members.clear();
  return splitList(text, '{', '}', [&](size_t pos) {
    // Reading text[pos] is within bounds because splitList checks pos before each step.
    if (text[pos] != '"') return npos;
    size_t keyEnd = stringEnd(text, pos);
    if (keyEnd == npos) return npos;
    size_t colon = skipSpace(text, keyEnd);
    if (colon >= text.size() || text[colon] != ':') return npos;
    size_t start = skipSpace(text, colon + 1);
    size_t end = valueEnd(text, start);
    // For {"a" : 1} the key spans 1 to 4, the colon is at 5 and the value spans 7 to 8. Repeated
    // keys are all kept, in order.
    if (end != npos) members.emplace_back(text.substr(pos, keyEnd - pos), text.substr(start, end - start));
    return end;
  });
}

}  // namespace corvane::jsontext
