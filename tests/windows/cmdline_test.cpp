/*
 * Checks quoting from both ends: fixed expected texts for single arguments, then a whole command
 * line read back by the reference splitter. Nothing here starts a process, so only the text is
 * judged.
 */
#include "platform/cmdline.h"

#include <gtest/gtest.h>

#include "tests/windows/argsplit.h"

namespace corvane::platform {
namespace {

TEST(WindowsQuoting, KnownForms) {
  // In the case with one backslash before a quote, n is 1, so 2n+1 gives three backslashes and
  // then the quote.
  const struct {
    std::string arg, quoted;
  } kCases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "a\\b"},                             // backslashes without a quote stay single
      {"a b\\", "\"a b\\\\\""},                     // doubled before the closing quote
      {"a\\\"b", "\"a\\\\\\\"b\""},                 // n backslashes before a quote: 2n+1
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"中文 路径", "\"中文 路径\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsQuoting, EveryArgumentComesBackAsGiven) {
  Command command{"C:\\Program Files\\Corvane\\ffmpeg.exe", testing::trickyArguments(), {}};
  const auto back = testing::splitWindowsCommandLine(windowsCommandLine(command));
  // The splitter puts the program at index 0, so argument i comes back at i + 1. The size must
  // match first, or the loop could read past the end.
  ASSERT_EQ(back.size(), command.args.size() + 1);
  EXPECT_EQ(back[0], command.program);
  for (size_t i = 0; i < command.args.size(); ++i) EXPECT_EQ(back[i + 1], command.args[i]) << i;
}

TEST(WindowsQuoting, ProgramIsQuotedOnlyWhenItHasBlanks) {
  EXPECT_EQ(windowsCommandLine(Command{"ffmpeg", {"-y"}, {}}), "ffmpeg -y");
  EXPECT_EQ(windowsCommandLine(Command{"C:\\a b\\ffmpeg.exe", {}, {}}), "\"C:\\a b\\ffmpeg.exe\"");
}

}  // namespace
}  // namespace corvane::platform
