#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Splits the user's extra encoder options at blanks and tabs, honouring single and
// double quotes. No escape character; never produces an empty argument.
std::vector<std::string> parseShellArgs(std::string_view text);

}  // namespace corvane
