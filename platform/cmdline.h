#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

// Windows hands a child one command line, which the child's C runtime splits back
// into arguments (the rules of CommandLineToArgvW). These build that line so that
// every argument comes back exactly as given. Pure, for tests anywhere.
namespace corvane::platform {

// One argument: as it is when it has no blank, tab, line break or double quote and is
// not empty; otherwise in double quotes, with a quote preceded by 2n+1 backslashes
// after n backslashes and the backslashes before the closing quote doubled.
std::string quoteWindowsArgument(std::string_view argument);

// The program (in quotes when it holds a blank or tab: the first word is read by
// other rules, without backslash escapes) followed by each argument, blank-separated.
std::string windowsCommandLine(const Command& command);

}  // namespace corvane::platform
