#pragma once

#include <string>
#include <string_view>

// Text crosses into Windows as UTF-16 and comes back as UTF-8; these two are the only
// conversions, so every path and argument is treated alike. Pure, for tests anywhere.
namespace corvane::platform {

// Bytes that are not UTF-8 each become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace corvane::platform
