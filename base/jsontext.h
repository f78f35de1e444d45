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

}  // namespace corvane::jsontext
