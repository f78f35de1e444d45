/*
 * Loads the cues of one subtitle file and collects the problems found in a single pass, in file
 * order. Each cue is checked for empty text, a very short display time, overlap with the cue right
 * after it, and lines too wide once markup is removed. A file that cannot be loaded is logged and
 * gives an empty list, just as one without problems does.
 */
#include <cstdio>

#include "subtitle/cues.h"
#include "subtitle/subtitle.h"
#include "subtitle/scan.h"

namespace corvane {

namespace {

constexpr int64_t kShortMs = 300;
constexpr size_t kMaxLineWidth = 80;

SubtitleIssue issue(const subcue::CueView& cue, const char* type, std::string detail) {
  return SubtitleIssue{cue.index, std::string(cue.start), type, std::move(detail)};
}

std::string format(const char* fmt, long long a, long long b = 0) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, fmt, a, b);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::vector<SubtitleIssue> CheckSubtitleQuality(App& app, const std::string& path, const std::string& encoding) {
  std::vector<SubtitleIssue> issues;
  subcue::LoadedCues loaded;
  std::string error;
  if (!subcue::loadCues(path, loaded, &error, encoding)) {
    app.log("error", error);
    return issues;
  }
  subcue::logReplacedBytes(app, loaded);
  const StampSyntax& stamp = loaded.format->stamp;
  const auto& cues = loaded.cues;
  int64_t nextStart = cues.empty() ? 0 : stamp.toMs(cues[0].start);
  for (size_t i = 0; i < cues.size(); ++i) {
    const auto& cue = cues[i];
    if (text::trimSpace(cue.text).empty()) issues.push_back(issue(cue, "empty", "字幕文本为空"));

    const int64_t start = nextStart;
    const int64_t end = stamp.toMs(cue.end);
    const int64_t shown = subtext::satSub(end, start);
    // Zero and negative durations are not reported as short, nor is exactly 300 ms.
    if (shown > 0 && shown < kShortMs) {
      issues.push_back(issue(cue, "short", format("显示时长仅 %lldms（< 300ms）", shown)));
    }

    if (i + 1 < cues.size()) {
      nextStart = stamp.toMs(cues[i + 1].start);
      // A cue ending at 5000 ms with the next starting at 4800 overlaps by 200 ms; touching cues
      // do not overlap.
      if (nextStart < end) {
        issues.push_back(issue(cue, "overlap",
                               format("与第 %lld 条重叠 %lldms", cues[i + 1].index, subtext::satSub(end, nextStart))));
      }
    }

    // Widths count what is shown: styled formats carry tags and escapes.
    std::string visible;
    if (loaded.format->visibleText != nullptr) visible = loaded.format->visibleText(cue.text);
    // The view may point into visible, which therefore has to outlive the loop below.
    const std::string_view text = loaded.format->visibleText != nullptr ? std::string_view(visible) : cue.text;
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t lf = text.find('\n', pos);
      size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
      // Cheap bound first: a line of at most 80 bytes cannot exceed 80 characters.
      if (lineEnd - pos > kMaxLineWidth) {
        // Thirty Chinese characters take 90 bytes in UTF-8, pass the byte bound, and count as 30
        // here.
        size_t width = text::countCodePoints(text.substr(pos, lineEnd - pos));
        if (width > kMaxLineWidth) {
          issues.push_back(issue(cue, "long_line", format("行宽 %lld 字符（> 80）", static_cast<long long>(width))));
          // One report per cue is enough, however many lines are too wide.
          break;
        }
      }
      if (lf == std::string_view::npos) break;
      pos = lf + 1;
    }
  }
  return issues;
}

}  // namespace corvane
