/*
 * Formats the current local time into a small stack buffer; localtime_r fills the caller's own
 * struct, so concurrent calls share no static result.
 */
#include "base/clock.h"

#include <ctime>

namespace corvane {

namespace {
std::string formatLocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}
}  // namespace

std::string clockText() { return formatLocalTime("%H:%M:%S"); }
std::string dateTimeText() { return formatLocalTime("%Y-%m-%d %H:%M"); }

}  // namespace corvane
