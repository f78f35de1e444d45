// Subtitle readers, writers and the stamp rewriters on arbitrary bytes: no crash and no
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "subtitle/readwrite.h"
#include "subtitle/subtitle.h"
#include "tests/subtitle/cuetext.h"

// Feeds one input, unchanged, to the readers, previews, stamp shifters and charset decoder, and
// writes the parsed cues back out so the writers see whatever the readers accept. Results are
// dropped, so only a crash or a sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using corvane::SubtitleKind;
  using corvane::subtest::readEntries;
  using corvane::subtest::writeEntries;
  const auto srt = readEntries(SubtitleKind::SRT, text);
  const auto ass = readEntries(SubtitleKind::ASS, text);
  readEntries(SubtitleKind::SRT, writeEntries(SubtitleKind::SRT, srt));
  writeEntries(SubtitleKind::ASS, ass, text);
  std::vector<std::string> preview;
  corvane::subcue::previewSRT(text, preview);
  corvane::subcue::previewASS(text, preview);
  // The first byte, read as signed, gives shifts from about -18.3 to 18.1, so stamps move both
  // ways; 0xFF gives -1/7. Empty input has no data[0], hence 1.5.
  const double offset = size > 0 ? static_cast<double>(static_cast<int8_t>(data[0])) / 7.0 : 1.5;
  for (const auto& format : corvane::subtitleFormats()) {
    corvane::subcue::shiftStampsText(format, text, offset);
    corvane::subcue::shiftStampsUtf16(format, text, size % 2 == 0, offset);
  }
  std::vector<corvane::subcue::CueView> vtt;
  corvane::subcue::parseVTTViews(text, vtt);
  corvane::subcue::previewVTT(text, preview);
  corvane::subcue::assVisibleText(text);
  corvane::subcue::vttVisibleText(text);
  corvane::charset::Decoded decoded;
  corvane::charset::decode(text, "", decoded, nullptr);
  return 0;
}
