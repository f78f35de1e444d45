/*
 * Joins a program and its arguments into one Windows command line. quoteWindowsArgument holds back
 * each run of backslashes until it sees what follows, since that decides how many to write.
 */
#include "platform/cmdline.h"

namespace corvane::platform {

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only when a quote follows them.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string windowsCommandLine(const Command& command) {
  std::string line;
  if (command.program.find_first_of(" \t") != std::string::npos) {
    line = "\"" + command.program + "\"";
  } else {
    line = command.program;
  }
  for (const auto& arg : command.args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  return line;
}

}  // namespace corvane::platform
