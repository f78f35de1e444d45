#pragma once

#include <string_view>
#include <utility>
#include <vector>

// Splits JSON text into the raw texts of its members without building values, so that
// a large member (a 100,000-cue list) can be handed on as text. Nesting is followed
// without recursion; what a raw text holds is checked by whoever parses it.
namespace corvane::jsontext {

// The raw texts of an array's elements. False when the text is not one array.
bool splitArray(std::string_view text, std::vector<std::string_view>& elements);

// The raw key (quotes included) and raw value of each member of an object. False when
// the text is not one object.
bool splitObject(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& members);

// The deepest nesting any JSON text may have before it is parsed.
inline constexpr size_t kMaxDepth = 256;

// True when no array or object in text lies deeper than maxDepth levels. Strings are
// skipped; the text need not be valid JSON. Scans without recursion, so that a
// parser that recurses is never handed a text that would exhaust the stack.
bool depthWithin(std::string_view text, size_t maxDepth = kMaxDepth);

}  // namespace corvane::jsontext
