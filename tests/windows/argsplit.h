#pragma once

#include <string>
#include <string_view>
#include <vector>

// The C runtime's split of a command line into arguments (CommandLineToArgvW's rules,
// with "" inside quotes as a quote), written from its documentation: the reference the
// quoting is checked against on every platform.
namespace corvane::testing {

inline std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  // The program: quotes switch quoting on and off, backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      program += c;
    }
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

// Arguments that the quoting must carry through unchanged.
inline const std::vector<std::string>& trickyArguments() {
  static const std::vector<std::string> kArgs = {
      "plain",
      "",
      "two words",
      "tab\there",
      "line\nbreak",
      "quote\"inside",
      "\"",
      "\"\"",
      "ends with backslash\\",
      "C:\\Videos\\",
      "C:\\Program Files\\",
      "back\\\\\"slash quote",
      "\\\\server\\share\\file.mkv",
      "\\\"",
      "subtitles=filename='a\\,b.ass'",
      "-metadata",
      "title=My Video",
      "D:\\视频 文件夹\\第 1 集.mkv",
      "零宽\u200b字符",
      "%PATH% & | < > ^ !",
      "trailing space ",
      " leading space",
  };
  return kArgs;
}

}  // namespace corvane::testing
