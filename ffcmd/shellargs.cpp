/*
 * Splits an option string into arguments in one pass, tracking whether it is inside a quote.
 */
#include "ffcmd/shellargs.h"

namespace corvane {

std::vector<std::string> parseShellArgs(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (!current.empty()) {
        args.push_back(std::move(current));
        // A moved-from string has unspecified content, so it is cleared before reuse.
        current.clear();
      }
    } else if (c == '"' || c == '\'') {
      // Quotes are dropped without ending the argument: a"b c"d gives one argument, ab cd. An
      // unclosed quote runs to the end of the text.
      quote = c;
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

}  // namespace corvane
